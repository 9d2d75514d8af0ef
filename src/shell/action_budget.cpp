#include "shell/action_budget.h"

namespace orva::shell {

void ActionBudget::user_action(Clock::time_point now) {
    m_action = now;
    m_action_used = false;
    m_unasked_used = false;
}

bool ActionBudget::action_unused(Clock::time_point now) const {
    return m_action && !m_action_used && now - *m_action <= k_action_lifetime;
}

ActionBudget::Answer ActionBudget::take_new_window(Clock::time_point now) {
    if (!action_unused(now)) {
        return drop(now);
    }
    m_action_used = true;
    return {true, false};
}

ActionBudget::Answer ActionBudget::take_hand_over(Clock::time_point now) {
    if (action_unused(now)) {
        m_action_used = true;
        return {true, false};
    }
    if (!m_unasked_used) {
        m_unasked_used = true;
        return {true, false};
    }
    return drop(now);
}

ActionBudget::Answer ActionBudget::drop(Clock::time_point now) {
    bool const first = !m_last_drop || now - *m_last_drop > k_burst_gap;
    m_last_drop = now;
    return {false, first};
}

} // namespace orva::shell
