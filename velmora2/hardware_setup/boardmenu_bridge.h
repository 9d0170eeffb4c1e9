// Pages of the hardware-setup dialog for the bridge modules and the KMX3:
// the KMX41 rate list, advanced and calibration pages with its calibration
// file, the KMX42 advanced and tare pages, and the KMX3 self-calibration.
// Every edit goes into the row the dialog edits; Cancel restores it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shared/language_uir.h"
#include "hardware_records.h"

namespace rowf {

// KMX41 (the rate row is BridgeFreqIndex in boardmenu_fields.h).
inline std::int32_t& Kmx41ClbSource(DeviceTreeStr& d) { return d.family_mode[1]; } // 0 none, 1 user, 2 factory
inline std::int32_t& Kmx41RefVoltage(DeviceTreeStr& d) { return d.family_mode[2]; } // 1 2.5 V, 0 5 V
inline std::int32_t& Kmx41RefAlternating(DeviceTreeStr& d) { return d.family_mode[3]; }
inline std::int32_t& Kmx41IirOn(DeviceTreeStr& d) { return d.chan_int_b[0]; }
inline std::int32_t& Kmx41BridgeType(DeviceTreeStr& d, int ch) { return d.chan_int_c[ch]; }     // channels 0..3
inline std::int32_t& Kmx41Unbalance(DeviceTreeStr& d, int ch) { return d.chan_int_c[4 + ch]; }  // channels 0..3

// KMX42 (the reference wiring is RefSensorWiring in boardmenu_fields.h).
inline std::int32_t& Kmx42SingleChannel(DeviceTreeStr& d) { return d.family_mode[0]; }
inline std::int32_t& Kmx42SupplyCode(DeviceTreeStr& d) { return d.family_mode[1]; }
inline std::int32_t& Kmx42UseTare(DeviceTreeStr& d) { return d.family_mode[3]; }
inline std::int32_t& Kmx42MeasureMode(DeviceTreeStr& d) { return d.family_extra[0]; }
inline std::int32_t& Kmx42FilterType(DeviceTreeStr& d) { return d.family_int[2]; }
inline std::int32_t& Kmx42TareMask(DeviceTreeStr& d) { return d.family_int[3]; }
inline std::int32_t& Kmx42FilterParam(DeviceTreeStr& d, int type) { return d.chan_int_b[type]; } // types 0..2
inline std::int32_t& Kmx42ManualFilter(DeviceTreeStr& d) { return d.chan_int_b[3]; }
inline std::int32_t& Kmx42SetOptimal(DeviceTreeStr& d) { return d.chan_int_b[4]; }
inline std::int32_t& Kmx42BgCheck(DeviceTreeStr& d, int i) { return d.chan_int_c[i]; } // 0..11
inline std::int32_t& Kmx42NoFactoryCoef(DeviceTreeStr& d) { return d.chan_int_c[12]; }
inline double& Kmx42WireResistance(DeviceTreeStr& d) { return d.family_real[0]; } // Ohm
inline double& Kmx42ShortThreshold(DeviceTreeStr& d) { return d.family_real[1]; } // Ohm
inline double& Kmx42CableLength(DeviceTreeStr& d) { return d.family_real[2]; }    // m
inline double& Kmx42CableCapacity(DeviceTreeStr& d) { return d.family_real[3]; }  // pF
inline double& Kmx42SwitchTimeUsed(DeviceTreeStr& d) { return d.family_real[4]; } // us, from the rate fit
inline double& Kmx42SwitchTime(DeviceTreeStr& d) { return d.family_real[6]; }     // us, entered
inline double& Kmx42Derived(DeviceTreeStr& d) { return d.family_table[0]; }       // Hz, from the rate fit

} // namespace rowf

// ---- KMX41 calibration file (".clb") -----------------------------------------
// 120 bytes: the header text, the module's serial, then the module's 72-byte
// user calibration record (eight 32-bit words, eight more, eight bytes: one
// of each per channel).
inline constexpr std::size_t Kmx41ClbHeaderSize = 32;
inline constexpr std::size_t Kmx41ClbSerialSize = 16;
inline constexpr std::size_t Kmx41ClbRecordSize = 72;
inline constexpr std::size_t Kmx41ClbFileSize = Kmx41ClbHeaderSize + Kmx41ClbSerialSize + Kmx41ClbRecordSize;
inline constexpr const char* Kmx41ClbHeader = "KMX41 eeprom";
using Kmx41ClbRecord = std::array<std::uint8_t, Kmx41ClbRecordSize>;

struct Kmx41ClbImage {
    std::string header; // text up to its NUL
    std::string serial; // text up to its NUL
    Kmx41ClbRecord record{};
};

// The file image for a serial and a record: the texts NUL-terminated and
// cut to leave room for the NUL, the rest of their fields zero.
std::array<std::uint8_t, Kmx41ClbFileSize> Kmx41ClbBytes(std::string_view serial, const Kmx41ClbRecord& record);
// Reads the fields of a file image; nothing when it is shorter than the file.
std::optional<Kmx41ClbImage> Kmx41ClbParse(std::span<const std::uint8_t> bytes);
// `current` with the three entries of every channel whose bit is set in
// `channels` (bit i = channel i + 1) taken from `file`.
Kmx41ClbRecord Kmx41MergeChannels(const Kmx41ClbRecord& current, const Kmx41ClbRecord& file, unsigned channels);

// ---- KMX41 pages ---------------------------------------------------------------
extern const LanguageItemStr LanguageKMX41_CALIBR[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKMX41_ADV[LanguagePanelTableSize];

void UpdateKmx41AdPanel();
void SetKmx41CalibrChans();
void GetKmx41ChanMask(std::uint8_t* mask);
int RunKmx41Calibr(int mode);
// Fill the two pages the page builder inserted for `row`.
void FillKmx41CalibrPage(int page, int row);
void FillKmx41AdvPage(int page, int row);

int RATE_41_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_ADV_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_CALIBR_INTERNAL_ZERO_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_CALIBR_INTERNAL_RANGE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_CALIBR_INTERNAL_ALL_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_CALIBR_EXTERNAL_ZERO_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_CALIBR_EXTERNAL_RANGE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_CALIBR_EXTERNAL_INTERNAL_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_READ_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX41_WRITE_F(int panel, int control, int event, void* data, int eventData1, int eventData2);

// ---- KMX42 pages -----------------------------------------------------------------
extern const LanguageItemStr LanguageKmx42Adv[LanguagePanelTableSize];
extern const LanguageItemStr LanguageKmx42Tare[LanguagePanelTableSize];
extern std::int32_t TarePanel; // the tare page inserted for the selected KMX42, -1 none

// Supply current in mA and its module code 0..4095.
std::int32_t Kmx42SupplyCodeOfMa(double milliamps);
double Kmx42SupplyMaOfCode(std::int32_t code);

void UpdateKmx42AdPanel(int row);
void UpdateKmx42TarePanel(int row);
void UpdateKmx42TarePanelOffset(int row);
void UpdateKmx42TarePanelScale(int row);
void FillKmx42Pages(int advPage, int tarePage, int row);

int cb_kmx42_setparam(int panel, int control, int event, void* data, int eventData1, int eventData2);
int cb_kmx42_tare_offset(int panel, int control, int event, void* data, int eventData1, int eventData2);
int cb_kmx42_tare_scale(int panel, int control, int event, void* data, int eventData1, int eventData2);
int cb_kmx42_tare_read(int panel, int control, int event, void* data, int eventData1, int eventData2);
int cb_kmx42_tare_save(int panel, int control, int event, void* data, int eventData1, int eventData2);

// ---- KMX3 self-calibration ----------------------------------------------------------
extern const char* const Board6String[2]; // "Calibration completed succesfully."
extern const char* const Board7String[2]; // "Calibration failed."
int KMX3_GET_AUTO_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int KMX3_FIRST_CALIBR_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
int RUN3_CALIBR_F(int panel, int control, int event, void* data, int eventData1, int eventData2);
// What a KMX3 that does not answer its self-calibration was asked
// (Board31String): the button's and the one after a rate change.
extern const char* const Kmx3CalibrCall[2];

// Registers the callbacks above by name.
void BridgePagesRegisterCallbacks();
