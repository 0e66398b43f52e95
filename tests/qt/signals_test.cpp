// What a host can bind to: the three properties' change signals and the control's events,
// each caught with QSignalSpy as the operator's steps cause them.
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTimer>
#include <functional>

#include "net/address.h"
#include "widget_fixture.h"

namespace eft::qt::test {
namespace {

using SignalsTest = WidgetTest;

QList<QVariantList> all(const QSignalSpy& spy) {
    QList<QVariantList> out;
    for (const auto& args : spy) out << args;
    return out;
}

TEST_F(SignalsTest, ThePropertiesNotifyTheirChangesOnly) {
    const QMetaObject* meta = widget.metaObject();
    for (const char* name : {"serverAddress", "personId", "personType"}) {
        const QMetaProperty p = meta->property(meta->indexOfProperty(name));
        EXPECT_TRUE(p.hasNotifySignal()) << name;
    }
    QSignalSpy server(&widget, &EftMembWidget::serverAddressChanged);
    QSignalSpy id(&widget, &EftMembWidget::personIdChanged);
    QSignalSpy type(&widget, &EftMembWidget::personTypeChanged);
    struct Step {
        const char* property;
        QVariant value;
        int server, id, type;  // counts after the step
    };
    const Step steps[] = {
        {"personId", 11, 0, 1, 0},
        {"personId", 11, 0, 1, 0},  // the same value again: no change
        {"personType", 3, 0, 1, 1},
        {"serverAddress", QStringLiteral("http://127.0.0.1:9/x/"), 1, 1, 1},
    };
    for (const Step& s : steps) {
        widget.setProperty(s.property, s.value);
        EXPECT_EQ((std::vector<int>{int(server.count()), int(id.count()), int(type.count())}),
                  (std::vector<int>{s.server, s.id, s.type}))
            << s.property;
    }
    EXPECT_EQ(id.last().at(0).toInt(), 11);
    EXPECT_EQ(type.last().at(0).toInt(), 3);
    EXPECT_EQ(server.last().at(0).toString(), QStringLiteral("http://127.0.0.1:9/x/"));

    // The core's own SetVariables is heard the same way.
    widget.control().SetVariables("http://127.0.0.1:9/y/", 12, 4);
    EXPECT_EQ((std::vector<int>{int(server.count()), int(id.count()), int(type.count())}), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(server.last().at(0).toString(), QStringLiteral("http://127.0.0.1:9/y/"));
    EXPECT_EQ(type.last().at(0).toInt(), 4);
}

TEST_F(SignalsTest, CredentialsAreSentButNeverShownNorSignalled) {
    QSignalSpy server(&widget, &EftMembWidget::serverAddressChanged);
    const struct {
        const char* step;
        std::function<void()> act;
        const char* address;  // where the requests go, and with which login
        const char* user;
        const char* password;
        int notices;
    } steps[] = {
        {"address with a login", [&] { widget.setVariables(QStringLiteral("http://op:pa(ss)@127.0.0.1:9/eft/"), 7, 2); },
         "http://127.0.0.1:9/eft/", "op", "pa(ss)", 1},
        {"the same server keeps it", [&] { widget.setServerAddress(QStringLiteral("http://127.0.0.1:9/eft/")); },
         "http://127.0.0.1:9/eft/", "op", "pa(ss)", 1},
        {"another port drops it", [&] { widget.setServerAddress(QStringLiteral("http://127.0.0.1:8/eft/")); },
         "http://127.0.0.1:8/eft/", "", "", 2},
        {"new credentials", [&] { widget.setServerCredentials(QStringLiteral("al ice"), QStringLiteral("s@c:r t")); },
         "http://127.0.0.1:8/eft/", "al ice", "s@c:r t", 2},
        {"none", [&] { widget.setServerCredentials({}, {}); }, "http://127.0.0.1:8/eft/", "", "", 2},
    };
    for (const auto& s : steps) {
        s.act();
        const std::string& core = widget.control().state().ptServerName;
        EXPECT_EQ(redactedAddress(core), s.address) << s.step;
        EXPECT_EQ(credentialsOf(core).user, s.user) << s.step;
        EXPECT_EQ(credentialsOf(core).password, s.password) << s.step;
        EXPECT_EQ(server.count(), s.notices) << s.step;
        for (const auto& args : server) EXPECT_FALSE(args.at(0).toString().contains('@')) << s.step;
        EXPECT_EQ(widget.serverAddress(), QString::fromLatin1(s.address)) << s.step;
        EXPECT_EQ(widget.property("serverAddress").toString(), QString::fromLatin1(s.address)) << s.step;
    }
}

TEST_F(SignalsTest, APersonTypeOutsideSixteenBitsIsRefused) {
    widget.setVariables(QStringLiteral("http://127.0.0.1:9/eft/"), 7, 2);
    QSignalSpy type(&widget, &EftMembWidget::personTypeChanged);
    for (int bad : {70'000, 32'768, -32'769, 4464 + 65'536}) {
        widget.setPersonType(bad);
        EXPECT_FALSE(widget.setVariables(QStringLiteral("http://127.0.0.1:9/eft/"), 7, bad)) << bad;
        EXPECT_EQ(widget.personType(), 2) << bad;
    }
    EXPECT_EQ(type.count(), 0);
    for (int good : {-32'768, 32'767}) {
        EXPECT_TRUE(widget.setVariables(QStringLiteral("http://127.0.0.1:9/eft/"), 7, good));
        EXPECT_EQ(widget.personType(), good);
    }
}

TEST_F(SignalsTest, LoadsSavesAndTabsAreReported) {
    serveDemo();
    QSignalSpy loaded(&widget, &EftMembWidget::sweepLoaded);
    QSignalSpy tabsShown(&widget, &EftMembWidget::tabChanged);
    QSignalSpy saved(&widget, &EftMembWidget::saved);
    QSignalSpy errors(&widget, &EftMembWidget::errorOccurred);

    click("cmdLoadData");
    click("optCountry", 2);
    click("optCountry", 1);
    EXPECT_EQ(all(loaded), (QList<QVariantList>{{1, 4}, {2, 1}, {1, 4}}));

    tick("lstEFTCenter", 0);  // center 12: two members
    click("cmdViewCenterDetails");
    click("cmdSelectAllMerchandise");
    answers = {MsgAnswer::Yes};
    click("cmdSaveMerchandise");
    EXPECT_EQ(all(saved), (QList<QVariantList>{{2}}));
    EXPECT_EQ(all(tabsShown), (QList<QVariantList>{{1}, {0}})) << "details, then the accepted save";
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(SignalsTest, AnExportAndACommitAreReported) {
    serveDemo();
    QSignalSpy exported(&widget, &EftMembWidget::exported);
    QSignalSpy committed(&widget, &EftMembWidget::batchCommitted);
    QSignalSpy tabsShown(&widget, &EftMembWidget::tabChanged);
    answers = {MsgAnswer::Yes};
    clickTab(2);
    EXPECT_EQ(all(exported), (QList<QVariantList>{{QStringLiteral("2 batch items exported")}}));
    EXPECT_EQ(all(tabsShown), (QList<QVariantList>{{2}, {3}}));

    element<QComboBox>("cmbBatches")->activated(1);  // batch 57: centers 12 and 34
    tick("lstBatchDetails", 0);                      // 12 cleared: members 1001 and -1002
    answers = {MsgAnswer::Yes};
    click("cmdPassedFailed");
    EXPECT_EQ(all(committed), (QList<QVariantList>{{57, 1, 1}}));  // centers, as ticked
}

// A refused export and a commit whose answer came too late are errors, neither a report nor a
// commit: the host hears them as it hears every failure, with the box's text.
TEST_F(SignalsTest, ARefusedExportAndAnUnansweredCommitAreErrors) {
    serveDemo();
    server.on("EFTMemberBatch.asp?ProcessExport=True&PersonID=9&PersonTypeID=2",
              {"<Export><Refused>The export failed, nothing was exported: no originator</Refused></Export>"});
    server.on("EFTMemberBatch.asp", {"", 200, std::chrono::milliseconds(1500)});
    ControlOptions options;
    options.limits.postTimeout = std::chrono::milliseconds(300);
    widget.setControlOptions(options);
    QSignalSpy errors(&widget, &EftMembWidget::errorOccurred);
    QSignalSpy exported(&widget, &EftMembWidget::exported);
    QSignalSpy committed(&widget, &EftMembWidget::batchCommitted);

    answers = {MsgAnswer::Yes};
    clickTab(2);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), QStringLiteral(" Error !  \r\nThe server refused the export: The export failed, "
                                                      "nothing was exported: no originator"));
    EXPECT_EQ(exported.count(), 0);

    element<QComboBox>("cmbBatches")->activated(1);
    tick("lstBatchDetails", 0);
    answers = {MsgAnswer::Yes};
    click("cmdPassedFailed");
    ASSERT_EQ(errors.count(), 2);
    EXPECT_TRUE(errors[1][0].toString().startsWith(QStringLiteral(" Error !  \r\nThe commit may have been recorded: ")))
        << errors[1][0].toString().toStdString();
    EXPECT_EQ(errors[1][0].toString().toStdString(), boxes.back().text);
    EXPECT_EQ(committed.count(), 0);
}

// Every failure the operator is shown comes as errorOccurred too, with the box's text; a
// refused post is no success.
TEST_F(SignalsTest, EveryFailureShownIsAnError) {
    server.on("EFTMember.asp?countryID=1&Load=1", {"<rows><row><CenterID>12</CenterID></row>"});
    server.on("EFTMemberBatch.asp?TSQL=BatchList",
              {eft::test::sweepReply({batchRow(57, 12, 1001, 1, "10.5")})});
    server.on("EFTMemberBatch.asp", {"batch 57 is locked"});
    QSignalSpy errors(&widget, &EftMembWidget::errorOccurred);
    QSignalSpy loaded(&widget, &EftMembWidget::sweepLoaded);
    QSignalSpy committed(&widget, &EftMembWidget::batchCommitted);

    click("cmdLoadData");
    ASSERT_EQ(errors.count(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(errors[0][0].toString().toStdString(), boxes[0].text) << "the load's failure box";
    EXPECT_EQ(loaded.count(), 0);

    clickTab(3);
    element<QComboBox>("cmbBatches")->activated(1);
    answers = {MsgAnswer::Yes};
    click("cmdPassedFailed");
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors[1][0].toString(), QStringLiteral("batch 57 is locked"));
    EXPECT_EQ(boxes.back().title, "ERROR");
    EXPECT_EQ(committed.count(), 0);

    // Without a handler answering them, the signal follows the real box; the operator closes
    // it as soon as it is up.
    widget.setMessageBoxHandler({});
    bool boxShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    closer.start(10);
    clickTab(0);
    click("optCountry", 2);  // no sweep for Canada: the server answers 404
    closer.stop();
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(errors.count(), 3);
}

}  // namespace
}  // namespace eft::qt::test
