/*
 * Accepts or refuses a play click by comparing the clock with the earliest moment of the next
 * launch, which only an accepted click moves.
 */
#include "ui/wx/PlayGuard.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace Vantor {

namespace pt = boost::posix_time;

PlayGuard::PlayGuard(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return pt::microsec_clock::local_time(); }))
{
}

bool PlayGuard::acceptClick()
{
    LOG_DEBUG(L"Bouton Play clique");
    const pt::ptime now = clock_();
    LOG_DEBUG(L"Moment du clic %s - Prochain lancement possible a %s", utf8ToWide(pt::to_simple_string(now)),
              utf8ToWide(pt::to_simple_string(nextPlayAllowed_)));
    // Not-a-date-time means no click was accepted yet. After one accepted at 12:00:00, 12:00:04 is
    // refused and 12:00:05 passes.
    if (!nextPlayAllowed_.is_not_a_date_time() && now < nextPlayAllowed_) {
        LOG_DEBUG(L"Clic trop rapide. On ne lance pas le jeu");
        return false;
    }
    LOG_DEBUG(L"Lancement du jeu");
    nextPlayAllowed_ = now + pt::seconds(kSecondsBetweenLaunches);
    return true;
}

} // namespace Vantor
