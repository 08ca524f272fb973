#include "core/models/processing_request.h"

namespace qn {

Json ProcessingRequest::toJson() const {
    Json json = Json::object();
    json["link_id"] = toStdString(linkId);
    json["transaction_id"] = toStdString(transactionId);
    json["user_id"] = toStdString(userId);
    if (url) {
        json["url"] = toStdString(*url);
    }
    json["title"] = toStdString(title);
    if (description) {
        json["description"] = toStdString(*description);
    }
    json["source_type"] = toStdString(sourceType);
    json["call_type"] = toStdString(callType);
    if (rawInformation) {
        json["raw_information"] = toStdString(*rawInformation);
    }
    if (contentHash) {
        json["content_hash"] = toStdString(*contentHash);
    }
    if (forceReprocess) {
        json["force_reprocess"] = true;
    }
    if (titleLocked) {
        json["title_locked"] = true;
    }
    json["app_language"] = toStdString(appLanguage);
    return json;
}

QByteArray ProcessingRequest::toJsonString() const {
    return dumpJson(toJson());
}

bool ProcessingRequest::hasFile() const {
    return localMediaPath && !localMediaPath->isEmpty();
}

QString ProcessingRequest::toString() const {
    return QStringLiteral("ProcessingRequest(linkId: ") + linkId + QStringLiteral(", callType: ") + callType +
           QStringLiteral(")");
}

} // namespace qn
