// Board driver library: loading it, finding the boards in its slots,
// opening and closing them.
#include "drivers/vorax.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "shared/hardware.h"
#include "shared/main_state.h"
#include "drivers/vorax_models.h"

VoraxDriverState VoraxState;

const char* const DspNames[3] = {"2184", "2186", "2185"};

using namespace vorax;

namespace {

constexpr int kSlots = 128;
constexpr int kSerialChars = 16;  // a row's serial field
constexpr int kNameChars = 64;    // a catalogue full name
constexpr int kU70SerialChars = 9;
constexpr std::uint32_t kStreamWords = 2'000'000;
constexpr std::uint32_t kU72FirstRequest = 40'000'000;
constexpr std::uint32_t kU72SmallestRequest = 1'000'000;

// Catalogue rows that the P1x boards and the U71M are told apart by.
constexpr std::int32_t kRowP13 = 3;
constexpr std::int32_t kRowP11 = 4;
constexpr std::int32_t kRowP12 = 5;
constexpr std::int32_t kRowU71M = 22;

// Board types that only the descriptor tells apart (P11, P12, P13).
bool IsP1xBoardType(std::int32_t type) { return type == 5 || type == 6 || type == 14; }

// Text field of a descriptor at `offset`, up to its zero byte or the end of
// the record (the board fills it; nothing guarantees a terminator).
std::string_view TextAt(const BoardDescriptor& d, std::size_t offset)
{
    const auto* p = reinterpret_cast<const char*>(d.bytes) + offset;
    return {p, strnlen(p, sizeof d.bytes - offset)};
}

template <class T>
T ValueAt(const BoardDescriptor& d, std::size_t offset)
{
    T v{};
    std::memcpy(&v, d.bytes + offset, sizeof v);
    return v;
}

void PutSerial(char* serial, std::string_view text)
{
    const std::size_t n = std::min<std::size_t>(text.size(), kSerialChars);
    std::memcpy(serial, text.data(), n);
    std::memset(serial + n, 0, kSerialChars - n);
}

// First catalogue row of the family's kinds that carries `board_type`; -1
// when none. Crates and crate modules carry small identities of their own
// that must not be taken for board types.
int CatalogueRowOfBoardType(std::int32_t board_type)
{
    for (int i = 1; i < CatalogueSize; ++i) {
        const HardwareStr& h = Hardware[i];
        const bool family_kind = h.kind == KindBoard || h.kind == KindModule || h.kind == KindIsaBoard;
        if (family_kind && h.driver_id != 0 && h.driver_id == board_type) return i;
    }
    return -1;
}

// Catalogue row of a P1x board by the model name of its descriptor; -1 when
// the name is none of the three.
int P1xRowOfModel(std::string_view model)
{
    if (model == "P12") return kRowP12;
    if (model == "P11") return kRowP11;
    if (model == "P13") return kRowP13;
    return -1;
}

struct Probe {
    int row = -1;
    std::string serial;
};

// The model steps of the probe on an open board; false when one fails.
bool ProbeModel(VoraxIfc& ifc, const SlotParams& own, Probe& p)
{
    VoraxDriverState& s = VoraxState;
    switch (Hardware[p.row].type_code) {
    case TypeCodeU70: {
        const std::string bios = std::string(VelmoraPath) + "u70";
        if (LoadBios(&ifc, bios.c_str()) != 0 || PlataTest(&ifc) != 0 || ReadPlataDescr(&ifc, &s.pd_u70) != 0)
            return false;
        p.serial = TextAt(s.pd_u70, 0).substr(0, kU70SerialChars);
        return true;
    }
    case TypeCodeU71:
    case TypeCodeU71M:
        if (ReadPlataDescr(&ifc, &s.pd_u71) != 0) return false;
        p.serial = TextAt(s.pd_u71, 0);
        if (s.pd_u71.bytes[20] == 'B') p.row = kRowU71M;
        return true;
    case TypeCodeU73:
        if (ReadPlataDescr(&ifc, &s.pd_u73) != 0) return false;
        p.serial = TextAt(s.pd_u73, 0);
        return true;
    case TypeCodeP21:
        if (ReadPlataDescr(&ifc, &s.pd_p21) != 0) return false;
        p.serial = TextAt(s.pd_p21, 2);
        return true;
    case TypeCodeU72:
    case TypeCodeU72B: {
        // Without a directory: the driver looks in the working directory.
        const char* bios = Hardware[p.row].type_code == TypeCodeU72B ? "u72m" : "u72";
        if (LoadBios(&ifc, bios) != 0 || ReadPlataDescr(&ifc, &s.pd_u72) != 0) return false;
        p.serial = TextAt(s.pd_u72, 16);
        return true;
    }
    case TypeCodeP31:
    case TypeCodeP32:
    case TypeCodeP33: {
        ReadPlataDescr(&ifc, &s.pd_p34); // the ISA boards carry no serial in it
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(own.base));
        p.serial = hex;
        return true;
    }
    default:
        // The P34: known to the catalogue, but the family cannot open it,
        // so it is not offered as a device.
        return false;
    }
}

// The probe on a board whose interface exists; the caller closes it.
int ProbeBoard(VoraxIfc& ifc, Probe& p)
{
    if (OpenVDevice(&ifc) == -1) return 2;
    SlotParams own{};
    if (GetSlotParam(&ifc, &own) != 0) return 2;
    if (IsP1xBoardType(own.board_type)) {
        BoardDescriptor& d = VoraxState.pd_p1x;
        if (ReadPlataDescr(&ifc, &d) != 0) return 2;
        p.row = P1xRowOfModel(TextAt(d, 9));
        if (p.row < 0) return 2;
        p.serial = TextAt(d, 0);
        return 0;
    }
    p.row = CatalogueRowOfBoardType(own.board_type);
    if (p.row < 0) return 2;
    return ProbeModel(ifc, own, p) ? 0 : 2;
}

// The opened row of the family that holds driver slot `slot`, or -1.
int RowHoldingSlot(int slot)
{
    for (int r = 0; r < DevicesN; ++r) {
        const DeviceTreeStr& d = DevicesTree[r];
        if (d.opened != 0 && d.slot == slot && IsBoardFamilyCode(TypeCode(r))) return r;
    }
    return -1;
}

// ---- Opening -----------------------------------------------------------------

enum class Variant { U70, U71, U73, P21, U72, P1x, Isa };

// A file path of the program directory; empty text when none was given.
std::string InDirectory(const char* dir, std::string_view name) { return std::string(dir ? dir : "") + std::string(name); }

// The BIOS of a P1x is named after the model its descriptor reports; only the
// three known names reach a file path.
bool LoadP1xBios(VoraxIfc& ifc, const char* programDir)
{
    const std::string_view model = TextAt(VoraxState.pd_p1x, 9);
    if (P1xRowOfModel(model) < 0) return false;
    return LoadBios(&ifc, InDirectory(programDir, model).c_str()) == 0;
}

const char* IsaBiosName(std::int32_t code)
{
    switch (code) {
    case TypeCodeP31: return "pbios31";
    case TypeCodeP32: return "pbios32";
    default: return "pbios33";
    }
}

// The model steps of the opening, in their order; false at the first that
// fails.
bool OpenModel(Variant v, VoraxIfc& ifc, const char* programDir, int row)
{
    VoraxDriverState& s = VoraxState;
    switch (v) {
    case Variant::U70:
        return LoadBios(&ifc, InDirectory(programDir, "u70").c_str()) == 0 && PlataTest(&ifc) == 0 &&
               ReadPlataDescr(&ifc, &s.pd_u70) == 0 && GetSlotParam(&ifc, &s.sl) == 0;
    case Variant::U71:
        return ReadPlataDescr(&ifc, &s.pd_u71) == 0 && GetSlotParam(&ifc, &s.sl) == 0;
    case Variant::U73:
        return ReadPlataDescr(&ifc, &s.pd_u73) == 0 && GetSlotParam(&ifc, &s.sl) == 0;
    case Variant::P21:
        return ReadPlataDescr(&ifc, &s.pd_p21) == 0 && GetSlotParam(&ifc, &s.sl) == 0;
    case Variant::U72:
        return LoadBios(&ifc, TypeCode(row) == TypeCodeU72B ? "u72m" : "u72") == 0 &&
               ReadPlataDescr(&ifc, &s.pd_u72) == 0 && GetSlotParam(&ifc, &s.sl) == 0;
    case Variant::P1x:
        return ReadPlataDescr(&ifc, &s.pd_p1x) == 0 && LoadP1xBios(ifc, programDir) && PlataTest(&ifc) == 0 &&
               GetSlotParam(&ifc, &s.sl) == 0;
    case Variant::Isa: {
        const std::string bios = std::string(VelmoraPath) + IsaBiosName(TypeCode(row));
        if (LoadBios(&ifc, bios.c_str()) != 0 || PlataTest(&ifc) != 0) return false;
        ReadPlataDescr(&ifc, &s.pd_p34); // nothing of it is used
        return GetSlotParam(&ifc, &s.sl) == 0;
    }
    }
    return false;
}

// The U72 family asks for the largest buffer the driver grants, halving
// down to 1 250 000 words; the others take 2 000 000 words.
bool ReserveStreamBuffer(Variant v, VoraxIfc& ifc)
{
    if (v != Variant::U72) {
        std::uint32_t words = kStreamWords;
        return RequestBufferStream(&ifc, &words, 1) == 0;
    }
    for (std::uint32_t request = kU72FirstRequest;; request /= 2) {
        std::uint32_t words = request;
        if (RequestBufferStream(&ifc, &words, 1) == 0) return true;
        if (request / 2 < kU72SmallestRequest) return false;
    }
}

template <class T>
void CopyCoefficients(int row, const BoardDescriptor& d, int count, std::size_t offsets_at, std::size_t scales_at)
{
    DeviceTreeStr& r = DevicesTree[row];
    for (int i = 0; i < count; ++i) {
        r.factory_offset[i] = static_cast<double>(ValueAt<T>(d, offsets_at + sizeof(T) * i));
        r.factory_scale[i] = static_cast<double>(ValueAt<T>(d, scales_at + sizeof(T) * i));
    }
}

void CopyFactoryCoefficients(Variant v, int row)
{
    const VoraxDriverState& s = VoraxState;
    switch (v) {
    case Variant::U71: CopyCoefficients<float>(row, s.pd_u71, 4, 40, 56); break;
    case Variant::U73: CopyCoefficients<float>(row, s.pd_u73, 4, 40, 56); break;
    case Variant::P21: CopyCoefficients<float>(row, s.pd_p21, 8, 46, 78); break;
    case Variant::U72: CopyCoefficients<float>(row, s.pd_u72, 12, 54, 102); break;
    // The P1x keep their 16-bit words unchanged as numbers.
    case Variant::P1x: CopyCoefficients<std::uint16_t>(row, s.pd_p1x, 4, 40, 48); break;
    case Variant::U70:
    case Variant::Isa: break;
    }
}

int DspIndex(std::string_view name)
{
    for (int i = 0; i < 3; ++i)
        if (name == DspNames[i]) return i;
    return 3;
}

void LastStep(Variant v, VoraxIfc& ifc, int row)
{
    if (v == Variant::P21) {
        std::int32_t revision = 0;
        inmdword(&ifc, VORAX_P21_REVISION_REGISTER, &revision, 4, 0);
        DevicesTree[row].revision = revision;
    } else if (v == Variant::P1x) {
        DevicesTree[row].revision = DspIndex(TextAt(VoraxState.pd_p1x, 15));
    }
}

int Fail(VoraxIfc& ifc, int result)
{
    CloseVDevice(&ifc);
    return result;
}

// The common frame of every Init.
int OpenBoard(Variant v, const char* programDir, int row)
{
    VoraxDriverState& s = VoraxState;
    if (!IsRow(row) || s.hDll == -1) return 1;
    const int slot = GetSlotBySerial(row);
    if (slot < 0) return 1;
    VoraxIfc& ifc = s.hIfcArray[row];
    std::int32_t error = 0;
    ifc = CallCreateInstance(&s.hDll, slot, &error);
    if (!ifc) return 1;
    // The ISA boards tell a failing board (2) from a refused buffer (1).
    const int board_failure = v == Variant::Isa ? 2 : 1;
    if (OpenVDevice(&ifc) == -1) return Fail(ifc, board_failure);
    if (!OpenModel(v, ifc, programDir, row)) return Fail(ifc, board_failure);
    if (!ReserveStreamBuffer(v, ifc)) return Fail(ifc, 1);
    CopyFactoryCoefficients(v, row);
    LastStep(v, ifc, row);
    DevicesTree[row].slot = slot;
    return 0;
}

} // namespace

void OpenVoraxDll() { VoraxState.hDll = LoadAPIDLL("vorax.dll"); }

void CloseVoraxDll()
{
    if (VoraxState.hDll != -1) FreeAPIDLL(&VoraxState.hDll);
    VoraxState.hDll = -1;
}

int GetVoraxBoardName(int slot, std::int32_t* typeIndex, char* name, char* serial)
{
    VoraxDriverState& s = VoraxState;
    if (s.hDll == -1) return 1;
    std::int32_t error = 0;
    VoraxIfc ifc = CallCreateInstance(&s.hDll, slot, &error);
    if (!ifc) return 1;
    Probe p;
    const int result = ProbeBoard(ifc, p);
    CloseVDevice(&ifc);
    if (result != 0) return result;
    if (typeIndex) *typeIndex = p.row;
    if (name) std::snprintf(name, kNameChars, "%s", Hardware[p.row].full_name);
    if (serial) PutSerial(serial, p.serial);
    return 0;
}

int GetSlotBySerial(int row)
{
    if (!IsRow(row)) return -1;
    for (int slot = 0; slot < kSlots; ++slot) {
        // A slot of another open board is not probed: the probe would close it.
        if (const int holder = RowHoldingSlot(slot); holder >= 0) {
            if (holder == row) return slot;
            continue;
        }
        std::int32_t type_index = 0;
        char name[kNameChars] = {};
        char serial[kSerialChars] = {};
        if (GetVoraxBoardName(slot, &type_index, name, serial) == 0 &&
            std::strncmp(serial, DevicesTree[row].serial, kSerialChars) == 0)
            return slot;
    }
    return -1;
}

int U70Init(const char* programDir, int row) { return OpenBoard(Variant::U70, programDir, row); }
int U71Init(const char* programDir, int row) { return OpenBoard(Variant::U71, programDir, row); }
int U73Init(const char* programDir, int row) { return OpenBoard(Variant::U73, programDir, row); }
int P21init(const char* programDir, int row) { return OpenBoard(Variant::P21, programDir, row); }
int U72init(const char* programDir, int row) { return OpenBoard(Variant::U72, programDir, row); }
int P1x(const char* programDir, int row) { return OpenBoard(Variant::P1x, programDir, row); }
int P31Init(const char* programDir, int row) { return OpenBoard(Variant::Isa, programDir, row); }
int P32Init(const char* programDir, int row) { return OpenBoard(Variant::Isa, programDir, row); }
int P33Init(const char* programDir, int row) { return OpenBoard(Variant::Isa, programDir, row); }

int VoraxDeviceInit(const char* programDir, int row)
{
    if (!IsRow(row)) return 1;
    switch (TypeCode(row)) {
    case TypeCodeU70: return U70Init(programDir, row);
    case TypeCodeU71:
    case TypeCodeU71M: return U71Init(programDir, row);
    case TypeCodeP13:
    case TypeCodeP11:
    case TypeCodeP12: return P1x(programDir, row);
    case TypeCodeP21: return P21init(programDir, row);
    case TypeCodeU72:
    case TypeCodeU72B: return U72init(programDir, row);
    case TypeCodeU73: return U73Init(programDir, row);
    case TypeCodeP31: return P31Init(programDir, row);
    case TypeCodeP32: return P32Init(programDir, row);
    case TypeCodeP33: return P33Init(programDir, row);
    default: return 1;
    }
}

int VoraxDeviceClose(int row)
{
    if (!IsRow(row)) return 0;
    CloseVDevice(&VoraxState.hIfcArray[row]);
    VoraxState.hIfcArray[row] = nullptr;
    return 0;
}

void VoraxMoveRow(int from, int to)
{
    if (!IsRow(from) || !IsRow(to)) return;
    VoraxDriverState& s = VoraxState;
    s.hIfcArray[to] = s.hIfcArray[from];
    s.ap_array[to] = s.ap_array[from];
    s.IrqStepArray[to] = s.IrqStepArray[from];
    s.pagesArray[to] = s.pagesArray[from];
    s.FIFOArray[to] = s.FIFOArray[from];
    s.dataArray[to] = s.dataArray[from];
    s.syncArray[to] = s.syncArray[from];
    s.ring_half[to] = s.ring_half[from];
    s.write_index[to] = s.write_index[from];
    s.read_index[to] = s.read_index[from];
    s.half_word_phase[to] = s.half_word_phase[from];
    s.asked_ns[to] = s.asked_ns[from];
    s.left_unread[to] = s.left_unread[from];
    s.overran[to] = s.overran[from];
    s.ending[to] = s.ending[from].load();
    s.end_index[to] = s.end_index[from];
    s.ended_ns[to] = s.ended_ns[from];
}
