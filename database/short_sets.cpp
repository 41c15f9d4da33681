// The shortest items the reader takes for a set of values: ranges ("8-18"),
// steps ("*/15", "5/20", "1-7/2") and the names of months and weekdays, for
// the blocks that show and edit print. The database file keeps its plain
// numbers; the reader gives both back as the same set.
#include "database/short_sets.h"

#include <algorithm>

namespace {

// Every `step`-th value from `first` to `last`.
struct progression {
    int first, last, step;
};

std::string name_of(int value, const db_set_domain& domain) {
    if (domain.names != nullptr) return domain.names[value - domain.lowest];
    return std::to_string(value);
}

// The item the reader reads as exactly the progression's values.
std::string item_of(const progression& p, const db_set_domain& domain) {
    if (p.first == p.last) return name_of(p.first, domain);
    if (p.step == 1) {
        if (p.first == domain.lowest && p.last == domain.highest) return "*";
        return name_of(p.first, domain) + "-" + name_of(p.last, domain);
    }
    const std::string step = "/" + std::to_string(p.step);
    if (p.last + p.step > domain.highest)  // runs to the end of the domain
        return (p.first == domain.lowest ? std::string("*") : name_of(p.first, domain)) + step;
    return name_of(p.first, domain) + "-" + name_of(p.last, domain) + step;
}

}  // namespace

// Greedy: each round takes the progression inside the set that covers most
// values not yet covered (the shorter text on a tie). Items may overlap; the
// reader adds them up. Two values in a row are two items, as short as a range.
std::vector<std::string> db_shortest_items(const std::vector<int>& values, const db_set_domain& domain) {
    const int span = domain.highest - domain.lowest + 1;
    std::vector<bool> in(std::size_t(span), false), covered(std::size_t(span), false);
    for (int v : values) in[std::size_t(v - domain.lowest)] = true;
    auto holds = [&](int v) {
        return v >= domain.lowest && v <= domain.highest && in[std::size_t(v - domain.lowest)];
    };
    std::vector<std::pair<progression, std::string>> chosen;
    for (std::size_t left = values.size(); left > 0;) {
        progression best{0, 0, 0};
        std::size_t best_new = 0;
        std::string best_text;
        auto consider = [&](const progression& p, std::size_t fresh) {
            if (fresh == 0 || fresh < best_new) return;
            std::string text = item_of(p, domain);
            if (fresh > best_new || text.size() < best_text.size())
                best = p, best_new = fresh, best_text = text;
        };
        for (int first : values) {
            consider({first, first, 1}, covered[std::size_t(first - domain.lowest)] ? 0 : 1);
            for (int step = 1; step < span; ++step) {
                std::size_t fresh = 0, count = 0;
                int last = first;
                for (int v = first; holds(v); v += step, ++count) {
                    last = v;
                    if (!covered[std::size_t(v - domain.lowest)]) ++fresh;
                }
                if (count >= 3) consider({first, last, step}, fresh);  // a pair goes as two values
            }
        }
        for (int v = best.first; v <= best.last; v += best.step)
            covered[std::size_t(v - domain.lowest)] = true;
        chosen.push_back({best, best_text});
        left -= best_new;
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const auto& a, const auto& b) { return a.first.first < b.first.first; });
    std::vector<std::string> items;
    for (const auto& c : chosen) items.push_back(c.second);
    return items;
}
