// The plug-in window customisations in the settings file: per plug-in its
// name, the two "the user placed these" flags, and per display object its
// geometry in both views and, when the user restyled it, its attributes.
// One field walk serves the writer and the reader, so the two cannot
// disagree on an offset.
#include "plugin_host/plugin_graph.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "platform/utility/fields.h"
#include "plugin_host/plugin.h"

namespace {

constexpr std::size_t EntryObjectsAt = 264;
constexpr std::size_t ObjectBytes = 848;
static_assert(EntryObjectsAt + PLUGIN_MAX_OBJECTS * ObjectBytes == GrbPluginEntryBytes);

// Writes the fields it is shown.
struct PutFields {
    fields::Writer w;
    void i32(std::size_t at, std::int32_t& v) { w.put<std::int32_t>(at, v); }
    template <std::size_t N>
    void chars(std::size_t at, char (&v)[N]) { w.put_chars(at, v); }
};

// Reads the fields it is shown.
struct GetFields {
    fields::Reader r;
    void i32(std::size_t at, std::int32_t& v) { v = r.get<std::int32_t>(at); }
    template <std::size_t N>
    void chars(std::size_t at, char (&v)[N])
    {
        r.get_chars(at, v);
        v[N - 1] = '\0';
    }
};

// The four stored fields of a place record: left, top, width, height.
template <class IO>
void PlaceFields(IO& io, std::size_t at, PluginObjectPlaceStr& g)
{
    io.i32(at + 0, g.left);
    io.i32(at + 4, g.top);
    io.i32(at + 8, g.width);
    io.i32(at + 12, g.height);
}

// The stored members of a display object's effective attributes: offset in
// the stored object, offset in the (packed) record, width. Copied as bytes,
// so no member is ever reached through a misaligned reference.
struct VisualField {
    std::size_t stored_at, record_at, bytes;
};
#define VISUAL_FIELD(at, member) VisualField{at, offsetof(PluginVisualStr, member), sizeof(PluginVisualStr::member)}
constexpr VisualField VisualFields[] = {
    VISUAL_FIELD(36, type),          VISUAL_FIELD(40, min_value),        VISUAL_FIELD(48, max_value),
    VISUAL_FIELD(56, axis_x_min),    VISUAL_FIELD(64, axis_x_max),       VISUAL_FIELD(72, axis_y_min),
    VISUAL_FIELD(80, axis_y_max),    VISUAL_FIELD(88, x_axis_mode),      VISUAL_FIELD(92, y_axis_mode),
    VISUAL_FIELD(96, fon_color),     VISUAL_FIELD(100, graph_back_color), VISUAL_FIELD(104, x_grid_on),
    VISUAL_FIELD(108, y_grid_on),    VISUAL_FIELD(112, grid_color),      VISUAL_FIELD(116, x_divisions),
    VISUAL_FIELD(120, y_divisions),  VISUAL_FIELD(124, label_size),      VISUAL_FIELD(128, label_color),
    VISUAL_FIELD(132, label_bold),   VISUAL_FIELD(136, label_background_color),
    VISUAL_FIELD(140, text_size),    VISUAL_FIELD(144, text_color),      VISUAL_FIELD(148, text_bold),
    VISUAL_FIELD(152, show_digits),  VISUAL_FIELD(156, fill_color),      VISUAL_FIELD(160, legend_on),
    VISUAL_FIELD(164, x_precision),  VISUAL_FIELD(168, y_precision),     VISUAL_FIELD(172, mode1_int),
    VISUAL_FIELD(176, mode2_int),    VISUAL_FIELD(180, mode3_int),       VISUAL_FIELD(184, mode1_dbl),
    VISUAL_FIELD(192, mode2_dbl),    VISUAL_FIELD(200, mode3_dbl),       VISUAL_FIELD(208, axis_x_label),
    VISUAL_FIELD(336, axis_y_label), VISUAL_FIELD(464, label_text),      VISUAL_FIELD(592, label_font),
    VISUAL_FIELD(720, text_font),
};
#undef VISUAL_FIELD

void PutVisual(std::span<std::byte> object, const PluginVisualStr& v)
{
    const auto* record = reinterpret_cast<const std::byte*>(&v);
    for (const VisualField& f : VisualFields)
        if (f.stored_at + f.bytes <= object.size()) std::memcpy(object.data() + f.stored_at, record + f.record_at, f.bytes);
}

void GetVisual(std::span<const std::byte> object, PluginVisualStr& v)
{
    auto* record = reinterpret_cast<std::byte*>(&v);
    for (const VisualField& f : VisualFields)
        if (f.stored_at + f.bytes <= object.size()) std::memcpy(record + f.record_at, object.data() + f.stored_at, f.bytes);
    // The texts end inside their fields whatever the file held.
    for (char* text : {v.axis_x_label, v.axis_y_label, v.label_text, v.label_font, v.text_font}) text[127] = '\0';
}

std::size_t ObjectAt(int j) { return EntryObjectsAt + static_cast<std::size_t>(j) * ObjectBytes; }

} // namespace

int PluginSettingsCount() { return PluginN; }

void StorePluginSettingsEntry(int k, std::span<std::byte, GrbPluginEntryBytes> entry,
                              std::span<std::uint8_t, GrbPluginObjects> no_save)
{
    std::memset(entry.data(), 0, entry.size());
    std::memset(no_save.data(), 0, no_save.size());
    if (k < 0 || k >= PluginN) return;
    PluginStr& p = PluginList[k];
    PutFields io{fields::Writer(entry)};
    io.chars(0, p.name);
    io.i32(256, p.place_customised);
    io.i32(260, p.spec_place_customised);
    for (int j = 0; j < PLUGIN_MAX_OBJECTS; ++j) {
        const std::size_t at = ObjectAt(j);
        PlaceFields(io, at, p.place[j]);
        PlaceFields(io, at + 16, p.spec_place[j]);
        io.i32(at + 32, p.visual_customised[j]);
        PutVisual(entry.subspan(at, ObjectBytes), p.visual[j]);
        no_save[static_cast<std::size_t>(j)] = p.visual[j].no_save_flag;
    }
}

void RestorePluginSettingsEntry(std::span<const std::byte, GrbPluginEntryBytes> entry,
                                std::span<const std::uint8_t, GrbPluginObjects> no_save)
{
    GetFields io{fields::Reader(entry)};
    char name[256];
    io.chars(0, name);
    PluginStr* found = nullptr;
    for (int k = 0; k < PluginN && !found; ++k)
        if (SamePluginName(PluginList[k].name, name)) found = &PluginList[k];
    if (!found) return;
    PluginStr& p = *found;

    std::int32_t place_customised = 0, spec_place_customised = 0;
    io.i32(256, place_customised);
    io.i32(260, spec_place_customised);
    for (int j = 0; j < PLUGIN_MAX_OBJECTS; ++j) {
        const std::size_t at = ObjectAt(j);
        if (place_customised) PlaceFields(io, at, p.place[j]);
        if (spec_place_customised) PlaceFields(io, at + 16, p.spec_place[j]);
        std::int32_t customised = 0;
        io.i32(at + 32, customised);
        if (!customised) continue;
        // Only the stored members change; cursors, the table and the rest
        // keep what the plug-in's layout gave.
        GetVisual(entry.subspan(at, ObjectBytes), p.visual[j]);
        p.visual[j].no_save_flag = no_save[static_cast<std::size_t>(j)];
        p.visual_customised[j] = 1;
    }
    if (place_customised) p.place_customised = place_customised;
    if (spec_place_customised) p.spec_place_customised = spec_place_customised;
}

void KeepCustomisedAttributes(PluginVisualStr& fresh, const PluginVisualStr& kept)
{
    std::array<std::byte, ObjectBytes> image{};
    PutVisual(image, kept);
    GetVisual(image, fresh);
    fresh.no_save_flag = kept.no_save_flag;
}
