// The export document decoder reads files the user picks, possibly made elsewhere or by hand.

#include "services/links_export/links_export_codec.h"
#include "backend/network/mobile_api_json.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const qn::LinksExportDocument document = qn::LinksExportCodec::decodeJsonBytes(qn::fuzz::bytes(data, size));
        // What was read must write and read back to the same document.
        const qn::LinksExportDocument again =
            qn::LinksExportCodec::decodeJsonBytes(qn::LinksExportCodec::encodeJsonBytes(document));
        if (again.links.size() != document.links.size() || again.workspaces != document.workspaces) {
            __builtin_trap();
        }
    } catch (const qn::LinksExportCodecException&) {
    } catch (const qn::JsonDecodeError&) {
    } catch (const qn::ArgumentError&) {
    }
    return 0;
}
