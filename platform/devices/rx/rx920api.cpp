/*
 * Forwards the C calls to the shared rx simulation, listing and opening by the same Pci route.
 */
#include "rx/rx920api.h"

#include "rx/rx_sim.h"

extern "C" {

int32_t RX920_GetSerialList(char (*serials)[RX900_SERIAL_CHARS], uint32_t capacity, uint32_t flags, void* reserved)
{
    (void)flags;
    (void)reserved;
    return sim::rx::SerialList(sim::rx::Route::Pci, serials, capacity);
}

int32_t RX920_Open(RX900_HANDLE h, const char* serial)
{
    return sim::rx::OpenBySerial(h, sim::rx::Route::Pci, serial);
}

int32_t RX920_SetAdcFreq(RX900_HANDLE h, double* adc_hz, double* frame_hz)
{
    // The name tells the shared rate setting which library call it acts for.
    return sim::rx::SetAdcFreq(h, "RX920_SetAdcFreq", adc_hz, frame_hz);
}

} // extern "C"
