#pragma once

#include <QString>

#include <exception>

namespace qn {

struct ProcessingResponse;

// Turns a failed AI processing attempt into the short text stored as the link's processing error,
// and a stored text back into what the detail screen shows. The first word decides whether the
// processing queue may try the link again: "retry:" yes, "noretry:" no.
class ProcessingErrorClassifier {
public:
    ProcessingErrorClassifier() = delete;

    static constexpr qsizetype maxLength = 2000;

    // For an error raised while processing one link. Transport errors of the HTTP client, bare or
    // as the cause of a NetworkException, are classified by kind and status. Never throws.
    static QString classifyException(const std::exception_ptr& error) noexcept;
    static QString classifyException(const std::exception& error) noexcept;
    // For an answer that arrived but is not a success. Never throws.
    static QString classifyBackendResponse(const ProcessingResponse& response) noexcept;
    // The first maxLength UTF-16 code units of text.
    static QString _trim(const QString& text);
    // The part of a stored error worth showing: without the retry word and the category.
    static QString userFacingDetail(const QString& stored);
};

} // namespace qn
