// Shared items come from other applications through the host: the batch text and every field.

#include "services/share_intake/share_data_parser.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = qn::fuzz::bytes(data, size);
    // As a batch text from the channel.
    try {
        for (const qn::SharedMediaFile& item : qn::decodeSharedMediaBatch(QString::fromUtf8(input))) {
            qn::ShareDataParser::parse(item);
            qn::ShareDataParser::buildRawDump(item);
        }
    } catch (const qn::ShareBatchFormatException&) {
    }
    // As the fields of one item: type byte, then path, MIME type and message split at NUL bytes.
    if (size == 0) {
        return 0;
    }
    const QList<QByteArray> fields = input.mid(1).split('\0');
    qn::SharedMediaFile item;
    item.type = static_cast<qn::SharedMediaType>(data[0] % 5);
    item.path = QString::fromUtf8(fields.value(0));
    if (fields.size() > 1) {
        item.mimeType = QString::fromUtf8(fields.value(1));
    }
    if (fields.size() > 2) {
        item.message = QString::fromUtf8(fields.value(2));
    }
    const qn::ParseResult result = qn::ShareDataParser::parse(item);
    if (const auto* success = std::get_if<qn::ParseSuccess>(&result)) {
        if (success->data.title && success->data.title->size() > 120 && !qn::isDocument(success->data.contentType) &&
            success->data.contentType != qn::SharedContentType::image) {
            __builtin_trap(); // titles taken from text never exceed 120 characters
        }
    }
    return 0;
}
