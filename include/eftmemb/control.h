#pragma once
/// @file
/// @brief The EFTMemb control's core: the control, the services it asks of its host, and its
/// options.
///
/// The Qt widget in <eftmemb/eftmemb_widget.h> is how a host embeds the control; this header
/// gives the types its API names. It stands alone: the library's internal types (the screen's
/// element models, the tables, the state values) are named only by declaration. What it declares
/// is defined in the widget library (EFTMemb::Widget, libeftmemb_qt), which holds the whole core.
///
/// Threads: everything here belongs to the thread that created the control, the host's GUI
/// thread. Nothing may be called from another thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <eftmemb/eftmemb_core_export.h>

namespace eft {

/// @brief A calendar date, as the host's HostServices::today() reports it.
struct Date {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend bool operator==(const Date&, const Date&) = default;
};

namespace ui {
class Screen;
enum class MousePointer { Normal, Hourglass };
}  // namespace ui

/// @brief The icon of a message box; Critical is the error icon, for a failure the operator
/// must not take for success.
enum class MsgIcon { None, Information, Exclamation, Critical };
/// @brief The buttons of a message box.
enum class MsgButtons { Ok, YesNo };
/// @brief The operator's answer to a message box.
enum class MsgAnswer { Ok, Yes, No };

/// @brief One modal message box the control asks its host to show.
struct MessageBoxRequest {
    std::string text;
    std::string title;  // empty: the host's default caption for the control's boxes
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    MsgAnswer defaultAnswer = MsgAnswer::Ok;
    // The technical detail behind the box's "Show Details…" (address without credentials,
    // status, library text, the whole of a long text); empty for none.
    std::string details = {};  // defaulted, so older five-field initializers stay warning-free
};

/// @brief What the control asks of its host: a modal message box, the mouse pointer, letting
/// pending user-interface events run, keyboard focus and today's date; then notices for hosts
/// that show them (by default ignored).
///
/// Lifetime: the host owns its services and keeps them alive as long as the EFTMemb made with
/// them. If the host destroys the control from inside one of these calls (from an event run by
/// processEvents(), say), the control calls none of them again.
///
/// Re-entrancy: processEvents() and messageBox() run the host's event loop; the control's own
/// handlers may run inside them (the operator's clicks during a request wait are ignored, a
/// post's reply is handled there).
class EFTMEMB_CORE_EXPORT HostServices {
public:
    virtual ~HostServices() = default;
    /// @brief Shows a modal box and returns the operator's answer.
    /// @param request the text, title, icon, buttons and default answer
    virtual MsgAnswer messageBox(const MessageBoxRequest& request) = 0;
    /// @brief Shows the hourglass or the normal pointer.
    /// @param pointer the pointer to show
    virtual void setMousePointer(ui::MousePointer pointer) = 0;
    /// @brief Lets pending user-interface events run, once; called often while a request waits.
    virtual void processEvents() = 0;
    /// @brief Gives the keyboard focus to an element.
    /// @param element the element's name ("cmdLoadData")
    /// @return false when it cannot be given (the control is not shown)
    virtual bool setFocus(const std::string& element) = 0;
    /// @brief Today's date in the operator's calendar.
    virtual Date today() = 0;

    // The control is waiting for a transfer and ignores the operator's input (true), or no longer.
    virtual void busyChanged(bool /*busy*/) {}
    // What the control now waits for, in the operator's words ("Loading the United States
    // sweep"); told once per transfer, before its first progress.
    virtual void transferStarted(const std::string& /*what*/) {}
    // Bytes of the current transfer's reply received so far; total is -1 while unknown.
    virtual void transferProgress(long long /*received*/, long long /*total*/) {}
    // A failure message the control showed the operator (or handed to a box handler).
    virtual void errorShown(const std::string& /*message*/) {}
    // A country's sweep rows were read and the center list filled.
    virtual void sweepLoaded(int /*country*/, int /*rows*/) {}
    // The server accepted a save of that many member rows.
    virtual void saved(int /*rows*/) {}
    // The server answered an export request with this report.
    virtual void exported(const std::string& /*report*/) {}
    // The server accepted a status commit of a batch: the centers reported cleared and failed,
    // as the operator ticked them.
    virtual void batchCommitted(int /*batch*/, int /*cleared*/, int /*failed*/) {}
    // Another tab became the tab showing, by the operator's choice or the control's.
    virtual void tabChanged(int /*index*/) {}
    /// SetVariables stored the server address and the operator's identity (changed or not).
    virtual void variablesSet() {}
};

/// @brief Bounds of every request the control makes.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds getTimeout{120'000};   // a GET's whole transfer
    std::chrono::milliseconds postTimeout{120'000};  // a POST's whole transfer
    // A transfer that receives nothing for this long fails, whatever its whole time allows.
    std::chrono::seconds lowSpeedTime{30};
    std::size_t maxReplyBytes = std::size_t{1} << 30;
    // A CA bundle for a server certified by a private CA; empty: the system's. Certificates
    // and host names are always checked.
    std::string caFile;
    // The operator's language, sent as Accept-Language ("fr") so the server gives its reasons
    // in it; empty: no such header, and the server's English.
    std::string acceptLanguage;
};

/// @brief The control's options.
struct ControlOptions {
    /// Timeouts (connect, GET, POST, idle), the reply cap and a CA bundle for the server.
    HttpLimits limits;
};

class Context;
class Table;
struct ControlState;

/// @brief EFTMemb, the embeddable control.
///
/// A host creates it with its services, calls SetVariables with the server base address and
/// the signed-in operator, and from then on the operator's input drives it. The control calls
/// its host only through HostServices and keeps nothing between runs. GUI thread only.
class EFTMEMB_CORE_EXPORT EFTMemb {
public:
    /// @brief UserControl_Initialize: the fixed screen, the version captions, the country, the
    /// tables. Nothing is fetched.
    /// @param host the host's services; not owned, and must outlive the control
    /// @param options the request limits
    explicit EFTMemb(HostServices& host, ControlOptions options = {});
    /// @brief UserControl_Terminate: nothing is sent or saved. Destroying the control while one
    /// of its requests waits (from an event the host runs meanwhile) ends that request; the
    /// handlers on the stack return without calling the host again.
    ~EFTMemb();
    EFTMemb(const EFTMemb&) = delete;
    EFTMemb& operator=(const EFTMemb&) = delete;

    /// @brief Stores the server base address and the operator's identity, then puts the focus
    /// on "&Load Data" and tells the host (HostServices::variablesSet). Nothing is fetched.
    /// @param ptServerName the base address, ending with "/"; it may carry a login
    ///        ("http://name:password@host/eft/"), which is sent with every request and shown nowhere;
    ///        without one it keeps the login of the same server (see setServerCredentials)
    /// @param PersonID the operator's person id
    /// @param PersonType the operator's person type
    void SetVariables(const std::string& ptServerName, const std::int32_t& PersonID, const std::int16_t& PersonType);

    /// @brief A login for the server: it belongs to the server address it is given for. An
    /// address without a login keeps the current one only for the same scheme, host and port;
    /// a login given before any address belongs to the first address set. It is sent to no
    /// other server, redirects included.
    /// @param user the user name; empty removes the login
    /// @param password its password
    void setServerCredentials(const std::string& user, const std::string& password);

    /// @brief Reloads the sweep of the current country, as choosing its option does.
    /// @return false, with nothing done, while "Membership Sweep" shows (whose rows a reload
    /// would replace) and while the control waits for a transfer.
    bool reload();

    /// @brief New options, for the requests from now on (a request under way keeps its own).
    /// @param options the request limits
    void setOptions(const ControlOptions& options);

    /// @brief The form-field encoder of the control's posts, for hosts' own requests too.
    /// @param theData the text to encode
    /// @return the encoded text
    std::string urlEncode(const std::string& theData) const;

    /// The library's own views and tools reach the screen's element models, the state values
    /// and the tables through these; their types are not part of the installed API, and the
    /// library does not export them.
    EFTMEMB_CORE_NO_EXPORT ui::Screen& screen();
    EFTMEMB_CORE_NO_EXPORT const ControlState& state() const;
    EFTMEMB_CORE_NO_EXPORT const Table* sweepTable() const;
    EFTMEMB_CORE_NO_EXPORT const Table& batchTable() const;

private:
    EFTMEMB_CORE_NO_EXPORT void wireEvents();
    template <typename F>
    EFTMEMB_CORE_NO_EXPORT auto handler(F f);

    std::shared_ptr<Context> ctx_;
};

/// @brief The library's version ("2.0.7"), as both version labels show it; the same as
/// EFTMEMB_VERSION_STRING of <eftmemb/version.h> for the headers built against.
EFTMEMB_CORE_EXPORT std::string libraryVersion();

}  // namespace eft
