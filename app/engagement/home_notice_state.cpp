/*
 * Holds the notice fields in memory and announces changes of the count and the checkbox; the count
 * is read from the preferences once, and this class does not write it back.
 */
#include "app/engagement/home_notice_state.h"

#include "app/core/base/preference_store.h"
#include "app/engagement/home_notice.h"

namespace kestro::engagement {

HomeNoticeState::HomeNoticeState(core::PreferenceStore* preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {}

int HomeNoticeState::noticeCount() {
    if (!noticeCount_) {
        const auto stored =
            preferences_ ? preferences_->getPreferenceInt(kHomeNoticeCountKey) : std::nullopt;
        noticeCount_ = int(stored.value_or(0));
    }
    return *noticeCount_;
}

// Emits even when the count stays the same, unlike setDontShowAgain().
void HomeNoticeState::setNoticeCount(int count) {
    noticeCount_ = count;
    emit changed();
}

void HomeNoticeState::setDontShowAgain(bool on) {
    if (dontShowAgain_ == on) return;
    dontShowAgain_ = on;
    emit changed();
}

}  // namespace kestro::engagement
