#pragma once

namespace qn {

// The ways an entry can be shared from the detail screen. The declaration order is the order in
// which the options are offered.
enum class LinkShareOutboundMode {
    linkWithTitle,
    shareLocalImageWithCaption,
    shareLocalDocumentFile,
    exportMarkdown,
    exportHtml,
    downloadLocalFile,
};

} // namespace qn
