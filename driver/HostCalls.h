#pragma once

#include "HostLink.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

/// The conversation with the card host (host-protocol/HostProtocol.h): one
/// call at a time over its channel, each against its own time limit, the
/// host started at the first. Every failure is a FatalError naming the
/// library, the host or the function and the cause: a missing library or
/// export (as LibraryDriver words it), a crash inside the library, a host
/// that ends, or one that does not answer. A host that ends, or talks
/// nonsense, before its first valid answer could not be run at all (a Wine
/// without 32-bit support, say): the message says so and gives how it ended
/// and the launcher's last words.
///
/// HostDriver puts the card's calls on it, HostBlocks the blocks.
class HostCalls final {
public:
    struct Timeouts {
        /// The first call starts the host (and Wine may still be making its prefix).
        std::chrono::milliseconds first{60'000};
        std::chrono::milliseconds call{10'000};
    };

    /// `libraryPath` is the library the host loads, named in messages.
    HostCalls(std::unique_ptr<HostLink> host, QString libraryPath, Timeouts timeouts);
    HostCalls(const HostCalls&) = delete;
    HostCalls& operator=(const HostCalls&) = delete;

    /// One call to the host, from its request to its reply. While it lives,
    /// an end of the host is this call's to report, and it runs against its
    /// own time limit: the first call's (which starts the host) or the usual
    /// one.
    class Call {
    public:
        Call(HostCalls& calls, const char* function);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        HostCalls& m_calls;
    };

    /// Crashed, ended or silent: no further call reaches the host.
    bool gone() const { return m_state == State::Gone; }

    /// Called once, from the event loop, with the fatal message when the host
    /// ends while no call is waiting for it.
    void setHostLostHandler(std::function<void(const QString&)> handler) {
        m_onLost = std::move(handler);
    }
    /// Called before each request is sent, for replies still on their way to
    /// be taken in first (HostBlocks' read-ahead).
    void setBeforeRequest(std::function<void()> hook) { m_beforeRequest = std::move(hook); }

    /// A request and its reply of `replyBytes` after the status; empty when
    /// the host is already gone.
    std::string ask(const std::string& request, std::size_t replyBytes, const char* function);
    /// The same for a reply that is one i32; 0 when the host is gone.
    std::int32_t callI32(const std::string& request, const char* function);

    // The pieces of a call, for replies of their own (within a Call).
    /// Starts the host if this is the first call.
    void startHost();
    /// Starts the host if needed, hands in anything read ahead, then sends.
    void send(const std::string& request);
    void receive(char* data, qint64 bytes);
    /// Reads a reply's status; a failure is fatal with the host's words.
    /// `failureAllowed` is false for a reply the host never answers with a
    /// failure (a block after a request's first).
    void receiveStatus(bool failureAllowed = true);
    /// A text of a reply (u32 byte count, UTF-8), as the program shows it.
    QString receiveText();
    [[noreturn]] void lost(const QString& message);
    [[noreturn]] void garbled();

    HostLink& host() { return *m_host; }

private:
    /// Where the conversation with the host stands.
    enum class State {
        Unstarted, ///< no call made yet
        Starting,  ///< the first call, before the host's first valid answer
        Idle,      ///< answering; no call waits for it
        InCall,    ///< answering; a call waits for its reply
        Gone,      ///< crashed, ended or silent: no further call reaches it
    };

    /// After a wait that came back empty: the host ended, or it is silent.
    [[noreturn]] void failWaiting(HostLink::Wait why);
    void onFinished();

    std::unique_ptr<HostLink> m_host;
    QString m_libraryPath;
    Timeouts m_timeouts;
    std::function<void(const QString&)> m_onLost;
    std::function<void()> m_beforeRequest;

    State m_state = State::Unstarted;
    // The call in progress: its function, its time limit and when that runs out.
    const char* m_function = "";
    std::chrono::milliseconds m_limit{0};
    HostLink::Clock::time_point m_deadline;
};
