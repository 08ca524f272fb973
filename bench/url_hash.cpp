// Normalises and hashes 100,000 generated URLs of the shapes people share (tracking parameters,
// video short links, mixed case, fragments) on one core and prints URLs per second.
// Run by hand from a Release build: ./url_hash [count] [rounds]

#include "core/utils/content_hash_generator.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace qn;

namespace {

QString videoId(std::mt19937_64& rng) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString id;
    for (int i = 0; i < 11; ++i) {
        id.append(QLatin1Char(alphabet[rng() % 64]));
    }
    return id;
}

QString number(std::mt19937_64& rng, std::uint64_t limit) {
    return QString::number(rng() % limit);
}

QStringList generateUrls(int count) {
    std::mt19937_64 rng(20240301);
    QStringList urls;
    urls.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        switch (i % 10) {
        case 0:
            urls << QStringLiteral("https://WWW.News-Site%1.com/World/2024/03/story-%2/?utm_source=twitter"
                                   "&utm_medium=social&utm_campaign=spring&fbclid=IwAR%3#comments")
                        .arg(number(rng, 500), n, number(rng, 1u << 30));
            break;
        case 1:
            urls << QStringLiteral("https://youtu.be/%1?si=%2&t=%3")
                        .arg(videoId(rng), videoId(rng), number(rng, 900));
            break;
        case 2:
            urls << QStringLiteral("https://m.youtube.com/watch?v=%1&feature=share&pp=ygU&t=%2s&list=PL%3")
                        .arg(videoId(rng), number(rng, 900), n);
            break;
        case 3:
            urls << QStringLiteral("https://www.youtube.com/shorts/%1?feature=share").arg(videoId(rng));
            break;
        case 4:
            urls << QStringLiteral("https://mobile.twitter.com/User%1/status/%2?s=20&t=%3&ref_src=twsrc")
                        .arg(n, number(rng, 1ull << 62), videoId(rng));
            break;
        case 5:
            urls << QStringLiteral(
                        "https://www.tiktok.com/@creator%1/video/%2?is_from_webapp=1&sender_device=pc"
                        "&web_id=%3")
                        .arg(n, number(rng, 1ull << 62), number(rng, 1ull << 40));
            break;
        case 6:
            urls << QStringLiteral("https://m.tiktok.com/@creator%1?item_id=%2&_r=1&u_code=abc#/video/%2")
                        .arg(n, number(rng, 1ull << 62));
            break;
        case 7:
            urls << QStringLiteral("https://m.facebook.com/story.php?story_fbid=%1&id=%2&mibextid=Nif5oz"
                                   "&__tn__=-R&notif_id=%3")
                        .arg(number(rng, 1ull << 50), n, number(rng, 1ull << 40));
            break;
        case 8:
            urls << QStringLiteral("  HTTP://Shop.Example.ORG:80/Produkte/Größe%1/./Details/../Bilder/"
                                   "?Farbe=Blau+Grün&q=a%20b&gclid=%2&sort=price&Page=%3#top ")
                        .arg(n, videoId(rng), number(rng, 50));
            break;
        default:
            urls << QStringLiteral(
                        "https://blog.example.net/posts/%1?ref=home&mc_cid=%2&mc_eid=%3&b=2&a=1&a=0")
                        .arg(n, number(rng, 1u << 20), number(rng, 1u << 20));
            break;
        }
    }
    return urls;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const QStringList urls = generateUrls(count);

    std::vector<double> rates;
    std::uint64_t checksum = 0;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& url : urls) {
            try {
                const auto hash = ContentHashGenerator::hashUrl(url);
                if (hash) {
                    checksum += hash->at(0).unicode();
                } else {
                    ++failures;
                }
            } catch (const UrlFormatException&) {
                ++failures;
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        rates.push_back(count / elapsed.count());
        std::printf("round %d: %d URLs in %.1f ms = %.0f URLs/s\n", round + 1, count, elapsed.count() * 1000,
                    rates.back());
    }
    std::sort(rates.begin(), rates.end());
    std::printf("median over %d rounds: %.0f URLs/s (goal 100000); no hash: %d; checksum %llu\n", rounds,
                rates[rates.size() / 2], failures / rounds, static_cast<unsigned long long>(checksum));
    // Show one of each shape, so a change in the canonical form is visible at a glance.
    for (int i = 0; i < std::min(count, 10); ++i) {
        const auto normalized = ContentHashGenerator::normalizeUrlForHash(urls[i]);
        std::printf("  %s\n    -> %s\n", qPrintable(urls[i].trimmed()),
                    normalized ? qPrintable(*normalized) : "(none)");
    }
    return 0;
}
