// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <string>
#include <type_traits>
#include <utility>

namespace toolkit
{

// The program's application object. An exception that escapes an event handler ends in the default error
// box and the event loop goes on with the next event, so one bad click never takes the program down.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The caption of every message box: the executable's file name without directory and without everything
// from its first dot on, first character kept, the rest in lower case.
std::string ApplicationTitleFromPath(const std::string& executablePath);
std::string ApplicationTitle();

// Runs a handler the way the event loop would: an exception goes to the default error box.
template <typename Fn> void HandleExceptions(Fn&& fn);

void ShowDefaultErrorBox(const std::exception* error);

// What a window connects to a signal: `handler` of `object`, or a callable, run through
// HandleExceptions, so that a failure becomes the error box and never unwinds through Qt's code.
template <typename T> auto Guarded(T* object, void (T::*handler)())
{
    return [object, handler] { HandleExceptions([&] { (object->*handler)(); }); };
}
// `handler` with the signal's arguments where it takes them; one that takes none ignores them.
template <typename Fn, typename... Arguments> void CallWith(const Fn& handler, Arguments&&... arguments)
{
    if constexpr (std::is_invocable_v<const Fn&, Arguments...>)
        handler(std::forward<Arguments>(arguments)...);
    else
        handler();
}
template <typename Fn> auto Guarded(Fn handler)
{
    // The result type spelt out: asking whether it takes some arguments must not compile its body.
    return [handler = std::move(handler)](auto&&... arguments) -> void {
        HandleExceptions([&] { CallWith(handler, std::forward<decltype(arguments)>(arguments)...); });
    };
}

// Connects `signal` of `sender` to `handler` in `receiver`'s context, through Guarded: a member
// function of `receiver` taking no arguments, or any callable. The one way a window connects what the
// user does to what it does.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection Connect(Sender* sender, Signal signal, Receiver* receiver, Handler handler)
{
    if constexpr (std::is_member_function_pointer_v<Handler>)
        return QObject::connect(sender, signal, receiver, Guarded(receiver, handler));
    else
        return QObject::connect(sender, signal, receiver, Guarded(std::move(handler)));
}

template <typename Fn> void HandleExceptions(Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        ShowDefaultErrorBox(&e);
    } catch (...) {
        ShowDefaultErrorBox(nullptr);
    }
}

} // namespace toolkit
