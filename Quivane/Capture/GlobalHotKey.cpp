/*
 * Grabs Ctrl+Alt+Space on the X11 root window and turns its presses into calls of an action, for
 * as long as a setting allows it. The constructor installs the event filter, then takes one grab
 * per lock state, and counts as registered only when all four succeed. The filter matches presses
 * against the same key code and modifiers and queues the action on the event loop. The owner
 * creates and drops the hot key as "globalCapture" changes, and both classes undo their
 * registrations on destruction.
 */
#include "Quivane/Capture/GlobalHotKey.h"

#include <array>

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "OrgApp/Settings/SettingsStore.h"

namespace quivane {

namespace {

constexpr std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
// Caps Lock and Num Lock are modifiers to X: each state is its own grab.
constexpr std::array<std::uint16_t, 4> lockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                    XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

QNativeInterface::QX11Application* x11() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

} // namespace

GlobalHotKey::GlobalHotKey(std::function<void()> action) : action_(std::move(action)) {
    QNativeInterface::QX11Application* native = x11();
    if (!native || !native->connection() || !native->display()) return;
    xcb_connection_t* connection = native->connection();
    // A keysym that no key on the current layout produces gives key code 0, which ends the setup
    // below before anything is installed.
    keycode_ = static_cast<std::uint8_t>(XKeysymToKeycode(native->display(), XK_space));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!keycode_ || !screen) return;
    root_ = screen->root;
    QCoreApplication::instance()->installNativeEventFilter(this);
    handler_ = true;
    std::size_t grabbed = 0;
    for (const std::uint16_t lock : lockVariants) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection, 1, root_, controlAlt | lock, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's answer, so a refused grab is known here; the error it
        // returns belongs to the caller.
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            free(error);
            break;
        }
        ++grabbed;
    }
    if (grabbed == lockVariants.size()) {
        reference_ = true;
        return;
    }
    // Another program holds the combination: nothing of ours stays.
    for (std::size_t i = 0; i < grabbed; ++i) {
        xcb_ungrab_key(connection, keycode_, root_, controlAlt | lockVariants[i]);
    }
    // The ungrab requests are only buffered until the flush sends them.
    xcb_flush(connection);
}

GlobalHotKey::~GlobalHotKey() {
    unregister();
}

void GlobalHotKey::unregister() {
    if (reference_) {
        if (QNativeInterface::QX11Application* native = x11(); native && native->connection()) {
            for (const std::uint16_t lock : lockVariants) {
                xcb_ungrab_key(native->connection(), keycode_, root_, controlAlt | lock);
            }
            xcb_flush(native->connection());
        }
        reference_ = false;
    }
    if (handler_) {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
        handler_ = false;
    }
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!reference_ || eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, so 0x82 masks to 2, a key press, as 0x02
    // does.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* press = static_cast<const xcb_key_press_event_t*>(message);
    // With Num Lock on, Ctrl+Alt gives 4 + 8 + 16 = 28, which reduces to 12 and matches; Shift
    // adds 1 and does not.
    const std::uint16_t mods = press->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    if (press->detail != keycode_ || mods != controlAlt) return false;
    // Run after the event is done with, on the main thread.
    std::function<void()> action = action_;
    // The lambda holds its own copy of the action, so it can still run if this object goes before
    // the timer fires.
    QTimer::singleShot(0, QCoreApplication::instance(), [action] {
        if (action) action();
    });
    return true;
}

GlobalHotKeyOwner::GlobalHotKeyOwner(SettingsStore& settings, std::function<void()> action, QObject* parent)
    : QObject(parent), settings_(settings), action_(std::move(action)) {
    update();
    // A queued update can arrive after the owner is destroyed; the pointer is null by then and the
    // update is skipped.
    QPointer<GlobalHotKeyOwner> self(this);
    token_ = settings_.observe([self](const std::string& key) {
        if (key != "globalCapture") return;
        // The change may come from a reload off the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->update();
            },
            Qt::QueuedConnection);
    });
}

GlobalHotKeyOwner::~GlobalHotKeyOwner() {
    settings_.unobserve(token_);
    if (hotKey_) hotKey_->unregister();
}

void GlobalHotKeyOwner::update() {
    // The old grabs must go before a new key is made: released afterwards, they would take the
    // new, identical grabs with them.
    if (hotKey_) {
        hotKey_->unregister();
        hotKey_.reset();
    }
    if (settings_.boolean("globalCapture").value_or(true)) {
        hotKey_ = std::make_unique<GlobalHotKey>(action_);
    }
}

} // namespace quivane
