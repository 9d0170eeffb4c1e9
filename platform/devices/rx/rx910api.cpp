/*
 * Forwards the C calls to the shared rx simulation, with listing and opening by serial both fixed
 * to the Usb route.
 */
#include "rx/rx910api.h"

#include "rx/rx_sim.h"

extern "C" {

int32_t RX910_UsbGetSerialList(char (*serials)[RX900_SERIAL_CHARS], uint32_t capacity, uint32_t flags,
                               int32_t* reserved)
{
    (void)flags;
    (void)reserved;
    return sim::rx::SerialList(sim::rx::Route::Usb, serials, capacity);
}

int32_t RX910_OpenUsb(RX900_HANDLE h, const char* serial)
{
    return sim::rx::OpenBySerial(h, sim::rx::Route::Usb, serial);
}

int32_t RX910_OpenByIpAddr(RX900_HANDLE h, uint32_t address, uint32_t flags, uint32_t timeout_ms)
{
    (void)flags;
    (void)timeout_ms;
    // Neither flags nor timeout_ms is passed on, so no value of them changes the result.
    return sim::rx::OpenByAddress(h, address);
}

} // extern "C"
