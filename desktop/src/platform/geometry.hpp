#pragma once

namespace quillet::platform {

// Physical pixels, as the window system reports them.
struct position {
    int x = 0;
    int y = 0;
    bool operator==(const position&) const = default;
};

struct extent {
    int width = 0;
    int height = 0;
    bool operator==(const extent&) const = default;
};

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const rect&) const = default;
};

// Whether `point` lies inside `area` (its right and bottom edges excluded).
constexpr bool contains(const rect& area, const position& point)
{
    return point.x >= area.x && point.y >= area.y && point.x - area.x < area.width && point.y - area.y < area.height;
}

enum class visibility {
    hidden,
    shown
};

} // namespace quillet::platform
