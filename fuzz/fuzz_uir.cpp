// Panel files ("velmora.uir"): the reader, then every panel it accepts
// loaded by the user-interface layer and discarded again.
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/ui/ui_test_harness.h"
#include "platform/ui/uir_format.h"
#include "platform/ui/userint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::StartProgramOnce();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const uir::ParseResult parsed = uir::Parse(text, "fuzz.uir");
    if (!parsed.ok) return 0;
    const std::string path = fuzz::WriteInput(".uir", data, size);
    for (const uir::Node& panel : parsed.doc.panels) {
        const int handle = LoadPanel(0, path.c_str(), panel.number);
        if (handle > 0) DiscardPanel(handle);
    }
    uitest::DeleteDiscardedWindows();
    return 0;
}
