// eft-host run as the operator's machine would run it, without a display: against a given
// server, and with its own in-process demo server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "support/canned_server.h"

#ifndef EFT_HOST_PATH
#error "EFT_HOST_PATH names the eft-host executable"
#endif

namespace {

struct HostRun {
    int exitCode = -1;
    QString errors;
    QString output;
};

enum class Display { Offscreen, None };

HostRun runHost(const QStringList& arguments, const QString& home, Display display = Display::Offscreen,
                const QStringList& extraEnv = {}) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SSL_CERT_FILE"));
    for (const QString& pair : extraEnv) env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QString::fromLatin1(name));
    if (display == Display::Offscreen) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The demo database's default place and the settings live under the home folder.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(EFT_HOST_PATH), arguments);
    EXPECT_TRUE(host.waitForFinished(60'000)) << "eft-host did not end";
    return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1,
            QString::fromLocal8Bit(host.readAllStandardError()), QString::fromLocal8Bit(host.readAllStandardOutput())};
}

QString settingsFile(const QString& home) { return QDir(home).filePath(QStringLiteral("config/EFTMemb/eft-host.conf")); }

QSize pngSize(const QString& path) { return QImage(path, "PNG").size(); }

TEST(HostAppTest, ScreenshotAgainstAGivenServerAfterALoad) {
    QTemporaryDir dir;
    eft::test::CannedServer server;
    server.on("EFTMember.asp?countryID=1&Load=1", {"<rows/>"});
    const QString png = dir.filePath(QStringLiteral("host.png"));
    std::string base = server.base();
    base.pop_back();  // the host supplies the final "/"
    const HostRun run = runHost({"--server", QString::fromStdString(base), "--person-id", "9", "--person-type", "2",
                             "--screenshot", png, "--load"},
                            dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_GT(pngSize(png).width(), 500);
    EXPECT_TRUE(run.output.contains(QStringLiteral("status: Loaded 0 sweep rows of the United States")))
        << "the status bar tells the last event: " << run.output.toStdString();
    std::vector<std::string> gets;
    for (const auto& r : server.requests()) gets.push_back(r.method + " " + r.target);
    EXPECT_EQ(gets, std::vector<std::string>{"GET EFTMember.asp?countryID=1&Load=1"});
}

// A script that asks for a load reads the exit status, not the picture: a load that failed is
// no success, and the error stream says why.
TEST(HostAppTest, AScreenshotAfterAFailedLoadExitsNonZeroSayingWhy) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("host.png"));
    const HostRun run = runHost({"--server", "http://127.0.0.1:9/eft/", "--screenshot", png, "--load"}, dir.path());
    EXPECT_EQ(run.exitCode, 3) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("eft-host: --load: the sweep was not loaded: The United States "
                                                   "sweep could not be loaded: the server could not be reached")))
        << run.errors.toStdString();
    EXPECT_GT(pngSize(png).width(), 500) << "the picture is taken all the same";
}

TEST(HostAppTest, WithoutAServerTheDemoServerRunsInProcess) {
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("demo.png"));
    const QString db = dir.filePath(QStringLiteral("db/demo.sqlite"));
    const HostRun run = runHost({"--db", db, "--screenshot", png, "--load"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_FALSE(run.errors.contains(QStringLiteral("eft-host: [")))
        << "a box came up: " << run.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(db));
    EXPECT_GT(pngSize(png).width(), 500);

    // The default database sits in the application data folder.
    const HostRun byDefault = runHost({"--screenshot", png}, dir.path());
    EXPECT_EQ(byDefault.exitCode, 0) << byDefault.errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("data/EFTMemb/eft-host/eftmemb-demo.sqlite"))));
}

TEST(HostAppTest, HelpAndVersionNeedNoDisplay) {
    QTemporaryDir dir;
    const HostRun help = runHost({"--help"}, dir.path(), Display::None);
    EXPECT_EQ(help.exitCode, 0) << help.errors.toStdString();
    for (const char* option : {"--server <URL>", "--user <NAME>", "--ca-file <FILE>"})
        EXPECT_TRUE(help.output.contains(QString::fromLatin1(option))) << help.output.toStdString();
    EXPECT_FALSE(help.output.contains(QStringLiteral("password <"))) << "no password on the command line";
    const HostRun version = runHost({"--version"}, dir.path(), Display::None);
    EXPECT_EQ(version.exitCode, 0) << version.errors.toStdString();
    EXPECT_EQ(version.output.trimmed(), QStringLiteral("eft-host 2.0.7"));
}

TEST(HostAppTest, TheWindowComesBackAtTheSizeItWasLeftAt) {
    QTemporaryDir dir;
    eft::test::CannedServer server;
    const QString png = dir.filePath(QStringLiteral("host.png"));
    const QStringList args{"--server", QString::fromStdString(server.base()), "--screenshot", png};
    const HostRun first = runHost(args, dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QSize designed = pngSize(png);
    EXPECT_EQ(QSettings(settingsFile(dir.path()), QSettings::IniFormat).value(QStringLiteral("window/size")).toSize(),
              designed);

    // The operator made it larger last time.
    const QSize larger = designed + QSize(400, 300);
    QSettings(settingsFile(dir.path()), QSettings::IniFormat).setValue(QStringLiteral("window/size"), larger);
    const HostRun second = runHost(args, dir.path());
    ASSERT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_EQ(pngSize(png), larger);
}

// A server certified by a private CA: trusted through --ca-file or SSL_CERT_FILE, refused
// otherwise, and the operator is told why in plain words.
TEST(HostAppTest, APrivateCaIsTrustedByCaFileOrSslCertFile) {
    QTemporaryDir dir;
    const QString d = dir.path();
    QFile san(dir.filePath(QStringLiteral("san.cnf")));
    ASSERT_TRUE(san.open(QIODevice::WriteOnly));
    san.write("subjectAltName=IP:127.0.0.1\n");
    san.close();
    const QString ec = QStringLiteral(" -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes");
    QProcess openssl;
    openssl.setWorkingDirectory(d);
    openssl.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("openssl req -x509") + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=EFT Test CA'" +
                       " && openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=eft'" +
                       " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2" +
                       " -extfile san.cnf -out server.pem"});
    ASSERT_TRUE(openssl.waitForFinished(60'000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    const eft::test::CannedServer::Tls tls{dir.filePath(QStringLiteral("server.pem")).toStdString(),
                                           dir.filePath(QStringLiteral("server.key")).toStdString()};
    eft::test::CannedServer server("127.0.0.1", &tls);
    server.on("EFTMember.asp?countryID=1&Load=1", {eft::test::sweepReply({{{"CenterID", "7"}}})});
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    const QString png = dir.filePath(QStringLiteral("tls.png"));
    const QStringList load{"--server", QString::fromStdString(server.base()), "--screenshot", png, "--load"};
    const struct {
        const char* name;
        QStringList extraArgs, env;
        const char* status;
        int exitCode;  // 3: the load asked for failed
    } cases[] = {
        {"untrusted", {}, {}, "status: Error: The United States sweep could not be loaded: the secure connection", 3},
        {"caFile", {"--ca-file", ca}, {}, "status: Loaded 1 sweep rows", 0},
        {"sslCertFile", {}, {"SSL_CERT_FILE=" + ca}, "status: Loaded 1 sweep rows", 0},
    };
    for (const auto& c : cases) {
        const HostRun run = runHost(load + c.extraArgs, d, Display::Offscreen, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << run.errors.toStdString();
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(c.status))) << c.name << ": " << run.output.toStdString();
    }
}

TEST(HostAppTest, ABadCommandLineIsRefused) {
    QTemporaryDir dir;
    for (const QStringList& args : {QStringList{"--person-type", "70000", "--screenshot", "x.png"},
                                    QStringList{"--person-id", "abc"}, QStringList{"--load"},
                                    QStringList{"--server", "http://h/", "--db", "x.sqlite"},
                                    QStringList{"--ca-file", "/nonexistent/ca.pem", "--screenshot", "x.png"},
                                    QStringList{"--server", "http://op:secret@127.0.0.1:9/eft/", "--screenshot", "x.png"}}) {
        const HostRun run = runHost(args, dir.path());
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
    }
}

}  // namespace
