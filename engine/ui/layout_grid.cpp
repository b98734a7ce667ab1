// Grid layout: column tracks, auto-placed rows and the placement of a grid container's children.
#include "engine/ui/layout_measure.hpp"

namespace engine::ui {

using namespace layout_detail;

// Column widths are settled first, then row heights from each item measured at its column's width,
// and just the final pass goes on to place the items. An empty inner_w or inner_h means that axis
// is sized by its tracks and clamped between inner_min and inner_max.
Size LayoutTree::grid_layout(Id id, std::optional<float> inner_w, std::optional<float> inner_h,
                             AvailableSpace avail_w, Size inner_min, Size inner_max, bool final) {
    const Node& s = nodes_[id].style;
    // An empty template acts as one auto column, so cols is at least 1 and the divisions by cols
    // below are valid.
    static const std::vector<GridTrack> single_auto{GridTrack::auto_()};
    const std::vector<GridTrack>& tracks = s.grid_template_columns.empty() ? single_auto : s.grid_template_columns;
    const std::size_t cols = tracks.size();
    const float base_w = or_nan(inner_w), base_h = or_nan(inner_h);
    const float col_gap = resolve_or(s.column_gap, base_w, 0.0f);
    const float row_gap = resolve_or(s.row_gap, base_h, 0.0f);

    // An item's index in this list decides its cell, column i % cols and row i / cols, so hidden
    // and absolute children leave no gap in the grid.
    std::vector<Id> items;
    for (Id child : nodes_[id].children) {
        const Node& cs = nodes_[child].style;
        if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
        items.push_back(child);
    }
    std::vector<Edges> margins(items.size());
    // All four margins, top and bottom too, take percentages of the container's inner width; with
    // that width unknown they count as 0.
    for (std::size_t i = 0; i < items.size(); ++i) margins[i] = resolve_edges(nodes_[items[i]].style.margin, base_w);

    // Width an item asks of its column, for min- or max-content sizing.
    auto contribution = [&](std::size_t i, AvailableSpace::Kind kind) {
        const Node& cs = nodes_[items[i]].style;
        // The base is nan because the column has no width yet: a percentage does not resolve here
        // and the item is measured by its content instead.
        if (auto sw = resolve(cs.width, nan)) return *sw + margins[i].horizontal();
        Inputs in{nan, nan, {kind, 0.0f}, AvailableSpace::max_content(), nan, nan};
        return compute_node(items[i], in, false).width + margins[i].horizontal();
    };
    auto column_content = [&](std::size_t c, AvailableSpace::Kind kind) {
        float best = 0;
        // Stepping by cols visits the items of one column: with 3 columns and c = 1 these are
        // items 1, 4 and 7.
        for (std::size_t i = c; i < items.size(); i += cols) best = std::max(best, contribution(i, kind));
        return best;
    };
    auto bound_size = [&](const GridTrack::Bound& b, std::size_t c, AvailableSpace::Kind content_kind) -> float {
        switch (b.kind) {
            case GridTrack::Kind::Px: return b.value * context_.scale;
            case GridTrack::Kind::Percent:
                // A percentage needs a definite container width; without one the track is sized by
                // its content, like an auto track.
                if (inner_w) return *inner_w * b.value / 100.0f;
                return column_content(c, content_kind);
            case GridTrack::Kind::Fr:
            case GridTrack::Kind::Auto: return column_content(c, content_kind);
        }
        return 0.0f;
    };

    std::vector<float> size(cols), limit(cols);
    std::vector<bool> flexible(cols);
    for (std::size_t c = 0; c < cols; ++c) {
        size[c] = bound_size(tracks[c].min, c, AvailableSpace::Kind::MinContent);
        flexible[c] = tracks[c].max.kind == GridTrack::Kind::Fr;
        // The limit is never below the starting size, so the growth loop can only widen a track.
        // Flexible tracks take no part in that loop.
        limit[c] = flexible[c] ? size[c] : std::max(size[c], bound_size(tracks[c].max, c, AvailableSpace::Kind::MaxContent));
    }
    const float gaps = cols > 1 ? col_gap * static_cast<float>(cols - 1) : 0.0f;
    const bool definite = inner_w.has_value();
    if (definite) {
        // Grow the inflexible tracks towards their limits with the free space, equally.
        float free = *inner_w - gaps;
        for (float v : size) free -= v;
        // Each round hands out equal shares and fills at least one track or uses up the space.
        // With 100 free and tracks that can grow by 20 and 200, the first round gives 20 to both,
        // the second gives the remaining 60 to the second track.
        while (free > 0) {
            std::size_t growable = 0;
            float step = inf;
            for (std::size_t c = 0; c < cols; ++c)
                if (!flexible[c] && size[c] < limit[c]) {
                    ++growable;
                    step = std::min(step, limit[c] - size[c]);
                }
            if (!growable) break;
            // Taking the smallest remaining room as the upper bound keeps every growing track
            // within its limit.
            const float share = std::min(step, free / static_cast<float>(growable));
            for (std::size_t c = 0; c < cols; ++c)
                if (!flexible[c] && size[c] < limit[c]) size[c] = std::min(limit[c], size[c] + share);
            free -= share * static_cast<float>(growable);
            if (share <= 0) break;
        }
        // Fractions of what the inflexible tracks leave; a track whose share is below its minimum keeps it.
        std::vector<bool> flex_now = flexible;
        // Tracks that keep their minimum leave less for the others, so the fraction is worked out
        // again after each such change. In 300 without gaps, two 1fr tracks with minimums 200 and
        // 50 first get 150 each; the first is fixed at 200, and the second then gets 100. Each
        // repeat fixes at least one track, so the loop ends.
        for (;;) {
            float leftover = *inner_w - gaps, frs = 0;
            for (std::size_t c = 0; c < cols; ++c) {
                if (flex_now[c]) frs += tracks[c].max.value;
                else leftover -= size[c];
            }
            if (frs <= 0) break;
            // Fractions that add up to less than 1 fill just that part of the space: a lone 0.5fr
            // track in 200 gets 100.
            const float fr = std::max(0.0f, leftover) / std::max(frs, 1.0f);
            bool changed = false;
            for (std::size_t c = 0; c < cols; ++c)
                if (flex_now[c] && fr * tracks[c].max.value < size[c]) {
                    flex_now[c] = false;
                    changed = true;
                }
            if (changed) continue;
            for (std::size_t c = 0; c < cols; ++c)
                if (flex_now[c]) size[c] = fr * tracks[c].max.value;
            break;
        }
    } else {
        // With a min-content request the tracks stay at their minimum sizes; a definite available
        // width is handled like max-content.
        const bool max_content = avail_w.kind != AvailableSpace::Kind::MinContent;
        for (std::size_t c = 0; c < cols; ++c) {
            if (!max_content) continue;
            // Without a definite width there is no leftover to divide, so a fraction track is as
            // wide as its content asks.
            if (flexible[c]) size[c] = std::max(size[c], column_content(c, AvailableSpace::Kind::MaxContent));
            else if (std::isfinite(limit[c])) size[c] = limit[c];
        }
    }

    // Rows: each as tall as its tallest item at its column's width.
    const std::size_t rows = (items.size() + cols - 1) / cols;
    std::vector<float> row_size(rows, 0.0f), item_w(items.size()), item_h(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Node& cs = nodes_[items[i]].style;
        const std::size_t c = i % cols;
        const float cell_w = std::max(0.0f, size[c] - margins[i].horizontal());
        // A percentage width now resolves against the item's own column, not the container; an
        // auto width fills the cell less its margins.
        std::optional<float> sw = resolve(cs.width, size[c]);
        item_w[i] = sw ? *sw : cell_w;
        // The height and its base stay unknown, since the row's height is what these measurements
        // determine.
        Inputs in{item_w[i], nan, AvailableSpace::definite(item_w[i]), AvailableSpace::max_content(), size[c], nan};
        item_h[i] = compute_node(items[i], in, false).height;
        row_size[i / cols] = std::max(row_size[i / cols], item_h[i] + margins[i].vertical());
    }
    float total_w = gaps, total_h = rows > 1 ? row_gap * static_cast<float>(rows - 1) : 0.0f;
    for (float v : size) total_w += v;
    for (float v : row_size) total_h += v;
    // A known inner size is returned even when the tracks add up to more or less than it.
    const Size result{inner_w ? *inner_w : clamp_size(total_w, inner_min.width, inner_max.width),
                      inner_h ? *inner_h : clamp_size(total_h, inner_min.height, inner_max.height)};
    if (!final) return result;

    const Entry& self = nodes_[id];
    // compute_uncached stores this node's padding and border before it calls here for the final
    // pass, so they can be read as the content's origin.
    const float origin_x = self.out.border.left + self.out.padding.left;
    const float origin_y = self.out.border.top + self.out.padding.top;
    std::vector<float> col_x(cols);
    {
        float x = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            col_x[c] = x;
            x += size[c] + col_gap;
        }
    }
    float y = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        // The second condition ends the last row early when it is only partly filled.
        for (std::size_t c = 0; c < cols && r * cols + c < items.size(); ++c) {
            const std::size_t i = r * cols + c;
            const Node& cs = nodes_[items[i]].style;
            const AlignItems align = align_of(cs, s.align_items);
            float h = item_h[i];
            // Stretching applies to auto heights only and never makes an item shorter than it
            // measured.
            if (align == AlignItems::Stretch && cs.height.is_auto())
                h = std::max(h, row_size[r] - margins[i].vertical());
            // The item is computed again as final with its settled width and height, and with the
            // cell as the base for percentages.
            const Size sz = compute_node(items[i],
                                         Inputs{item_w[i], h, AvailableSpace::definite(item_w[i]),
                                                AvailableSpace::definite(h), size[c], row_size[r]},
                                         true);
            // Alignment moves the item with its margins inside the row; horizontally it starts at
            // the column's left edge plus its left margin.
            const float oy = align_offset(align, row_size[r], sz.height + margins[i].vertical());
            nodes_[items[i]].out.margin = margins[i];
            place_child(items[i], origin_x + col_x[c] + margins[i].left, origin_y + y + oy + margins[i].top, sz);
            extend_content(id, items[i]);
        }
        y += row_size[r] + row_gap;
    }
    return result;
}

}  // namespace engine::ui
