#pragma once

// What the reader bar reads aloud: the script of an entry, its Markdown-free form, its chunks and
// the language it is spoken in.

#include "core/domain/entities/link_entity.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qn {

// The most UTF-16 code units the speech engine is handed at a time.
inline constexpr int kSpeechChunkLength = 700;
// A cut at a space never leaves a chunk of this many code units or fewer.
inline constexpr int kSpeechChunkMinimum = 200;
// A description shorter than this (trimmed) is skipped for the summary.
inline constexpr int kScriptMinDescription = 40;

// The text to read: none for a file capture; the description when it has 40 characters or more,
// else the summary; none when both are empty.
std::optional<QString> articleReaderScript(const LinkEntity& entry);
// The text without code, images, link targets and Markdown marks, its white space runs made one
// space.
QString plainSpeech(const QString& text);
// Chunks of at most 700 code units, cut at the last space when that leaves more than 200.
QStringList splitSpeechChunks(const QString& text);
// The language a host hands the bar: the translation's language, else the entry's content
// language, else the one guessed from the script (with the fallback).
QString articleSpeechLocale(const QString& fallbackLocale, const LinkEntity& link, const QString& source,
                            const QString& overlayLocale = {});
// Whether the entry's script has anything to read once made plain; a body of megabytes is probed at
// its start first, so a screen may ask this often.
bool articleReaderScriptOffered(const LinkEntity& entry);
// "translation" or "original".
QString articleApiSource(const QString& source);

} // namespace qn
