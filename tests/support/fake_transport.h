#pragma once
// The update service's transport for tests without a network: it answers
// every request with the answer prepared last, and remembers the requests.
// Any thread may call it: the update subsystem asks from its worker thread
// while the test reads the requests.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/result.h"
#include "updater/transport.h"

namespace orva::testing {

class FakeTransport {
public:
    using Answer = std::function<Result<updater::TransportResponse>(updater::TransportRequest const&)>;

    void set_answer(Answer answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    // The requests so far, oldest first.
    [[nodiscard]] std::vector<updater::TransportRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void clear_requests() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }
    // The transport to configure the service with; it refers to this object,
    // which must outlive it.
    [[nodiscard]] updater::Transport transport() {
        return [this](updater::TransportRequest const& request) -> Result<updater::TransportResponse> {
            Answer answer;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                answer = m_answer;
            }
            if (!answer) {
                return fail("no answer prepared");
            }
            return answer(request);
        };
    }

private:
    mutable std::mutex m_mutex;
    Answer m_answer;
    std::vector<updater::TransportRequest> m_requests;
};

} // namespace orva::testing
