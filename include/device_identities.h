// Identities that the device libraries report for the hardware they find.
//
// Boards and modules of the board driver library report a board type per
// driver slot; the crate server reports a crate type (one byte) per crate;
// the crate API reports a module identifier (16 bits) per occupied slot.
// The catalogue takes its values from here; the crate numbers come from the
// crate libraries' published header, so the search expects exactly what a
// crate reports.
// Identifier 0 means "nothing found" (an empty slot, an unknown board).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/devices/kmx/kmx_identities.h"

// Board types of the board driver library.
inline constexpr std::int32_t BoardTypeP33 = 1;  // ISA board P33
inline constexpr std::int32_t BoardTypeP1x = 6;  // P11, P12 and P13 share it
inline constexpr std::int32_t BoardTypeP32 = 8;
inline constexpr std::int32_t BoardTypeP31 = 9;
inline constexpr std::int32_t BoardTypeP34 = 11;
inline constexpr std::int32_t BoardTypeP12B = 14; // second revision of the P12
inline constexpr std::int32_t BoardTypeP21 = 19;
inline constexpr std::int32_t BoardTypeU70 = 30;
inline constexpr std::int32_t BoardTypeU71 = 31; // U71 and U71M
inline constexpr std::int32_t BoardTypeU72 = 32;
inline constexpr std::int32_t BoardTypeU73 = 38;
inline constexpr std::int32_t BoardTypeU72B = 39;

// Crate types and module identifiers are the crate API's own numbers; they
// are published with the crate libraries (kmx_identities.h), and the
// catalogue names them here so it matches whatever the crates report.
// Several crate models share one type; the search takes the first catalogue
// row that carries it.
inline constexpr std::uint8_t CrateTypeBox3 = KMX_CRATE_TYPE_CT1;     // KMX-BOX-3
inline constexpr std::uint8_t CrateTypeBox59 = KMX_CRATE_TYPE_CT2;    // KMX-BOX-5/9, KMX-BOX-9
inline constexpr std::uint8_t CrateTypeHub4 = KMX_CRATE_TYPE_CT3;     // KMX-HUB-4
inline constexpr std::uint8_t CrateTypeHub59 = KMX_CRATE_TYPE_CT4;    // KMX-HUB-5/9, KMX-HUB-9
inline constexpr std::uint8_t CrateTypeMini3 = KMX_CRATE_TYPE_CT5;    // KMX-MINI-3
inline constexpr std::uint8_t CrateTypeMiniHub3 = KMX_CRATE_TYPE_CT6; // KMX-MINIHUB-3
inline constexpr std::uint8_t CrateTypeNet = KMX_CRATE_TYPE_CT7;      // KMX-NET-6, KMX-NET-12

// Module identifiers the crate API reports per slot.
inline constexpr std::uint16_t ModuleIdKmx3 = KMX_MODULE_KMX3;
inline constexpr std::uint16_t ModuleIdKmx5 = KMX_MODULE_KMX5;
inline constexpr std::uint16_t ModuleIdKmx7 = KMX_MODULE_KMX7;
inline constexpr std::uint16_t ModuleIdKmx40 = KMX_MODULE_KMX40;
inline constexpr std::uint16_t ModuleIdKmx41 = KMX_MODULE_KMX41;
inline constexpr std::uint16_t ModuleIdKmx42 = KMX_MODULE_KMX42;
inline constexpr std::uint16_t ModuleIdKmx60 = KMX_MODULE_KMX60;
inline constexpr std::uint16_t ModuleIdKmx61 = KMX_MODULE_KMX61;
inline constexpr std::uint16_t ModuleIdKmx62 = KMX_MODULE_KMX62;
inline constexpr std::uint16_t ModuleIdKmx63 = KMX_MODULE_KMX63;
inline constexpr std::uint16_t ModuleIdKmx80 = KMX_MODULE_KMX80;
inline constexpr std::uint16_t ModuleIdKmx81 = KMX_MODULE_KMX81;
inline constexpr std::uint16_t ModuleIdKmx82 = KMX_MODULE_KMX82;
inline constexpr std::uint16_t ModuleIdKmx90 = KMX_MODULE_KMX90;

// Crate models and module families by name, for simulated set-ups and
// diagnostics.
struct DeviceIdentity {
    std::string_view name;
    std::int32_t id;
};

inline constexpr DeviceIdentity CrateIdentities[] = {
    {"KMX-BOX-3", CrateTypeBox3},   {"KMX-BOX-5/9", CrateTypeBox59},
    {"KMX-BOX-9", CrateTypeBox59},  {"KMX-HUB-4", CrateTypeHub4},
    {"KMX-HUB-5/9", CrateTypeHub59}, {"KMX-HUB-9", CrateTypeHub59},
    {"KMX-MINI-3", CrateTypeMini3}, {"KMX-MINIHUB-3", CrateTypeMiniHub3},
    {"KMX-NET-6", CrateTypeNet},    {"KMX-NET-12", CrateTypeNet},
};

inline constexpr DeviceIdentity ModuleIdentities[] = {
    {"KMX3", ModuleIdKmx3},   {"KMX5", ModuleIdKmx5},   {"KMX7", ModuleIdKmx7},
    {"KMX40", ModuleIdKmx40}, {"KMX41", ModuleIdKmx41}, {"KMX42", ModuleIdKmx42},
    {"KMX60", ModuleIdKmx60}, {"KMX61", ModuleIdKmx61}, {"KMX62", ModuleIdKmx62},
    {"KMX63", ModuleIdKmx63}, {"KMX80", ModuleIdKmx80}, {"KMX81", ModuleIdKmx81},
    {"KMX82", ModuleIdKmx82}, {"KMX90", ModuleIdKmx90},
};

// Identifier of a module family or crate model by name; 0 when unknown.
constexpr std::int32_t FindIdentity(const auto& table, std::string_view name)
{
    for (const auto& entry : table)
        if (entry.name == name) return entry.id;
    return 0;
}
