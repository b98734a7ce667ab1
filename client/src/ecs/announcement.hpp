#pragma once
// The server's announcements: the newest shown in large letters across the window, held, then
// faded out.

#include <string>

#include "client/ui/mod.hpp"

#include "engine/app/app.hpp"

namespace client::ecs::announcement {

// An announcement to show: held at full opacity for `hold_secs`, then faded over `fade_secs`.
struct Announce {
    std::string text;
    float hold_secs = 0.0F;
    float fade_secs = 0.0F;
};

// The shown announcement, with the real time it was shown at.
struct AnnouncementOverlay {
    double shown_secs = 0.0;
    double hold_secs = 0.0;
    double fade_secs = 0.0;
};

// The text's alpha t seconds after it was shown; none once hold and fade have passed.
std::optional<float> announcement_alpha(const AnnouncementOverlay& overlay, double t);

struct AnnouncementPlugin {
    void build(engine::App& app) const;
};

}  // namespace client::ecs::announcement
