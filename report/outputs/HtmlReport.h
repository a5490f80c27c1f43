// Self-contained HTML pages, no scripts and nothing fetched from elsewhere, titled with what
// they show and when they were made: one kiosk's page (the summary, a timeline of each day's
// sessions coloured by outcome, trouble and unclean shut-downs marked, each session's details
// on hover, and the table of sessions) and a fleet's page, whose size does not grow with the
// sessions, its kiosks' shares of trouble coloured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/sessions/Kiosk.h"
#include "report/sessions/Session.h"
#include "report/sessions/Summary.h"

// One kiosk's page: kiosk is its folder, and madeAt when the page was made (seconds since
// 1970, UTC); both stand in its title.
std::string HtmlPage(const Summary& summary, const std::vector<Session>& sessions,
                     const std::string& kiosk, std::int64_t madeAt);

// The summary, the kiosks worst first, sessions over time by outcome, and the newest of the
// sessions in trouble (troubleInAll of them in the period).
std::string FleetPage(const Summary& summary, const std::vector<Kiosk>& worstFirst,
                      const std::vector<Session>& troubleNewestFirst, int troubleInAll,
                      std::int64_t madeAt);

// How many rows the fleet's page shows at most of each table.
constexpr size_t kFleetKiosksShown = 50;
constexpr size_t kFleetTroubleShown = 500;
