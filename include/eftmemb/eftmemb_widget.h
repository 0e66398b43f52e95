#pragma once
/// @file
/// @brief EftMembWidget: the EFTMemb control as a Qt widget.

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include <eftmemb/control.h>
#include <eftmemb/eftmemb_qt_export.h>

namespace eft::qt {

/// @brief The EFTMemb control as a Qt widget.
///
/// It owns one control core, builds the screen from the layout data (8820 by 6240 twips,
/// scaled to the screen's resolution) and binds every widget to its element model. A host
/// creates it, calls setVariables with the server base address and the operator, and leaves
/// the rest to the operator. Message boxes are modal, unless a handler answers them; either
/// way every failure message is also given as errorOccurred. The design size is the smallest;
/// given more room the tab control and the three lists grow.
///
/// Ownership: a QWidget like any other; its parent, or the host, owns it.
///
/// Threads and re-entrancy: GUI thread only. A call of its API from another thread does
/// nothing (a getter answers as for a new widget) and logs a warning naming the call. While a request waits, the widget runs the
/// host's pending events (ignoring the operator's input to itself), so the host's own slots
/// and timers may run then, and the widget's signals may be emitted from inside that wait. The
/// host may destroy the widget then (delete, deleteLater(), closing a WA_DeleteOnClose window):
/// the request ends and nothing more is shown or emitted.
class EFTMEMB_QT_EXPORT EftMembWidget : public QWidget {
    Q_OBJECT
    /// The server base address without its credentials: safe to show and to log.
    Q_PROPERTY(QString serverAddress READ serverAddress WRITE setServerAddress NOTIFY serverAddressChanged)
    Q_PROPERTY(int personId READ personId WRITE setPersonId NOTIFY personIdChanged)
    Q_PROPERTY(int personType READ personType WRITE setPersonType NOTIFY personTypeChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    /// The operator's language ("en", "fr"); see setLanguage.
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    /// Answers a message box in place of the modal box.
    using MessageBoxHandler = std::function<MsgAnswer(const MessageBoxRequest&)>;

    /// @brief What checkLogin found.
    struct LoginCheck {
        bool ok = false;   ///< the server took the login
        int status = 0;    ///< the HTTP status of its answer; 0 when none came
        QString reason;    ///< why not, in the operator's words, with what to do; empty when ok
        QString details;   ///< the technical text: address without credentials, status, library text
    };

    /// @brief One message the control gave the operator in this session.
    struct Message {
        QDateTime time;  ///< when it was given, local time
        QString title;   ///< the box's title; empty for the sweep load's failure box
        QString text;    ///< the whole text, also where the box showed an excerpt
    };

    /// @brief Builds the screen; nothing is fetched.
    /// @param parent the owner, as for any QWidget
    explicit EftMembWidget(QWidget* parent = nullptr);
    ~EftMembWidget() override;

    /// @brief SetVariables: stores the server and the operator and puts the focus on
    /// "&Load Data". Nothing is fetched.
    /// @param server the base address, ending with "/"; one with a login
    ///        ("http://name:password@host/eft/") brings its credentials; one without keeps those
    ///        of the same scheme, host and port, or those set before any address, and no others
    /// @param personId the operator's person id
    /// @param personType the operator's person type, -32768..32767
    /// @return false, with nothing changed, when personType is outside 16 bits
    bool setVariables(const QString& server, int personId, int personType);

    /// @brief The server base address without its credentials.
    QString serverAddress() const;
    /// @brief Sets the server base address, keeping the operator (see setVariables).
    /// @param server the base address
    void setServerAddress(const QString& server);
    /// @brief The login sent with every request (HTTP Basic); write-only, never shown or
    /// signalled.
    /// @param user the user name; empty removes the login
    /// @param password the password
    void setServerCredentials(const QString& user, const QString& password);
    /// @brief The operator's person id.
    int personId() const;
    /// @brief Sets the operator's person id, keeping the rest.
    /// @param personId the person id
    void setPersonId(int personId);
    /// @brief The operator's person type.
    int personType() const;
    /// @brief Sets the operator's person type; a value outside -32768..32767 is refused (with a
    /// warning) and changes nothing.
    /// @param personType the person type
    void setPersonType(int personType);
    /// @brief The library version shown on the two version labels ("2.0.7").
    QString version() const;

    /// @brief The language the control shows its texts in: "en" or "fr".
    QString language() const;
    /// @brief Shows the control in a language: "en", "fr", or empty for the system locale's
    /// (English when the control does not have it). The host decides; a widget the host never
    /// tells follows the system locale. Qt's translators are installed into the application,
    /// so every widget of the process, Qt's standard buttons and the host's own texts follow.
    /// English is shown exactly as the control defines its texts. Amounts and dates keep one
    /// form in every language, and the requests name the language to the server
    /// (Accept-Language) for its reasons.
    /// @param language the language's two-letter code; an unknown one means English
    void setLanguage(const QString& language);
    /// @brief The languages the control has, English first ("en", "fr").
    static QStringList languages();

    /// @brief The control core inside the widget; owned by the widget, valid while it lives.
    /// Changes made through it (SetVariables) emit the properties' NOTIFY signals too.
    eft::EFTMemb& control();

    /// @brief Reloads the current country's sweep, as choosing its option does.
    /// @return false, with nothing done, while "Membership Sweep" shows or a transfer waits
    bool reload();
    /// @brief Loads a country's sweep (1 United States, 2 Canada), as choosing its option does.
    /// @return false, with nothing done, for another country, while "Membership Sweep" shows or
    /// while a transfer waits
    bool reload(int country);

    /// @brief The country (1 United States, 2 Canada) of a batch the batch box listed in this
    /// session, the committed ones included; 0 when not known (an older server does not say).
    int batchCountry(int batch) const;

    /// @brief Asks the server for the batch list with this login, through the control's own
    /// transfer code and limits (timeouts, CA bundle), and reads nothing of the reply. The
    /// control's own address and login are left as they are. While the answer waits, the
    /// host's events run but the operator's input does not.
    /// @param server the base address, without credentials
    /// @param user the user; empty: no login
    /// @param password the password
    /// @return whether the server took it, and why not
    LoginCheck checkLogin(const QString& server, const QString& user, const QString& password);

    /// @brief Every message the control gave in this session, oldest first: failures,
    /// questions and reports, each whole, whether a box showed it or a handler answered it.
    QList<Message> messages() const;

    /// @brief The widget showing an element; owned by this widget.
    /// @param name the element's name ("cmdLoadData")
    /// @param index the option button's index, or -1
    /// @return the widget, or nullptr when there is no such element
    QWidget* elementWidget(const QString& name, int index = -1) const;

    /// @brief The control's transfer limits (timeouts, reply cap, CA bundle), for requests from
    /// now on.
    /// @param options the limits
    void setControlOptions(const eft::ControlOptions& options);

    /// @brief Answers the control's message boxes instead of showing them.
    /// @param handler called on the GUI thread for each box; empty restores the modal boxes
    void setMessageBoxHandler(MessageBoxHandler handler);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    /// The server address changed (without credentials).
    void serverAddressChanged(const QString& serverAddress);
    void personIdChanged(int personId);
    void personTypeChanged(int personType);

    /// Every failure message the control shows, after its box (or instead of it, when a
    /// handler answers the boxes).
    void errorOccurred(const QString& message);
    /// A country's sweep (1 United States, 2 Canada) was loaded: its rows, and the center list.
    void sweepLoaded(int country, int rows);
    /// The server accepted a save of that many member rows.
    void saved(int rows);
    /// The server's report of an export.
    void exported(const QString& report);
    /// The server accepted a status commit: the batch, and the centers reported cleared and
    /// failed, as the operator ticked them.
    void batchCommitted(int batch, int cleared, int failed);
    /// The control's language changed (to "en" or "fr").
    void languageChanged(const QString& language);
    /// Another tab shows, chosen by the operator or by the control.
    void tabChanged(int index);
    /// The control waits for a transfer and ignores the operator's input (true), or no longer.
    void busyChanged(bool busy);
    /// What the control now waits for, in the operator's words ("Loading the United States sweep").
    void transferStarted(const QString& what);
    /// Bytes of the reply received so far; total is -1 while the server has not said.
    void transferProgress(qint64 received, qint64 total);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Shift+Tab go through the elements of the tab showing and the tab strip.
    bool focusNextPrevChild(bool next) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace eft::qt
