// The main window's fourth source: the background indexing of the PDFs' text and the
// "Volltext" lines after the path lines.

#include "fulltext/fulltext_update.h"
#include "index/config.h"
#include "platform/error.h"
#include "platform/ini_profile.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/fulltext_lines.h"
#include "ui/filedir/fulltext_source.h"
#include "ui/filedir/result_list.h"

#include <QLabel>

#include <memory>

namespace dsl::ui {

namespace {

// [FullText] Jobs: worker processes at once; 0 or missing means half the processors.
constexpr const char* kJobs = "Jobs";
// More than this would only thrash; the design's default is half the processors.
constexpr std::int32_t kMaxJobs = 64;

}  // namespace

void TFormFiledir::startFulltextIndexing()
{
    if (!index.Config || index.Config->readInteger(config::kFullText, config::kEnabled, 1) == 0) {
        return;
    }
    if (!m_fulltext) {
        m_fulltext = std::make_unique<FulltextSource>(index.AppDir);
        connect(m_fulltext.get(), &FulltextSource::progress, this, [this](const QString& text) {
            LabelVolltext->setText(text);
            LabelVolltext->show();
        });
        connect(m_fulltext.get(), &FulltextSource::indexingEnded, this, [this](const QString& failure) {
            showFulltextEnd(failure);
        });
        // A damaged index is told where the progress goes; its notice goes once it is sound.
        connect(m_fulltext.get(),
                &FulltextSource::indexNotice,
                this,
                [this](const QString& text, const QString& previous) {
                    if (!text.isEmpty()) {
                        showFulltextMessage(text);
                    } else if (!previous.isEmpty() && LabelVolltext->toolTip() == previous) {
                        LabelVolltext->hide();
                    }
                });
        connect(m_fulltext.get(),
                &FulltextSource::hitsReady,
                this,
                [this](std::uint64_t generation, const std::vector<FulltextHit>& hits) {
                    showFulltextHits(generation, hits);
                });
    }
    FulltextSource::Candidates candidates;
    if (index.ExcludeExpr.compileFailed()) {
        std::vector<std::string> pdfs;
        try {
            pdfs = fulltextCandidates(index);
            keepInsideLibrary(pdfs, index.AppDir);
        } catch (const std::exception& e) {
            // A broken exclusion pattern was reported at the start; here it only stops the
            // indexing.
            showFulltextEnd(toQt(std::string("Volltext: ") + e.what()));
            return;
        }
        candidates = [pdfs = std::move(pdfs)](const std::atomic<bool>&) {
            return pdfs;
        };
    } else {
        // The pass over the list runs on the indexing thread, over a copy of it: at a million
        // paths the copy holds this thread some 50 ms, the pass a quarter of a second.
        candidates = [list = std::make_shared<const PathList>(index.FileList),
                      pattern = index.ExcludePattern,
                      appDir = index.AppDir](const std::atomic<bool>& stop) {
            const Regex exclude = exclusionExpression(pattern);
            std::vector<std::string> pdfs = fulltextCandidates(*list, exclude, &stop);
            keepInsideLibrary(pdfs, appDir);
            return pdfs;
        };
    }
    const std::int32_t jobs = index.Config->readInteger(config::kFullText, kJobs, 0);
    m_fulltext->startIndexing(std::move(candidates),
                              jobs > 0 ? static_cast<unsigned>(std::min(jobs, kMaxJobs))
                                       : defaultFulltextJobs());
}

void TFormFiledir::showFulltextEnd(const QString& failure)
{
    // A finished run leaves the hint area to the hints; a failure stays in view until the next.
    if (failure.isEmpty()) {
        LabelVolltext->clear();
        LabelVolltext->setToolTip(QString());
        LabelVolltext->hide();
        return;
    }
    showFulltextMessage(failure);
}

void TFormFiledir::showFulltextMessage(const QString& whole)
{
    // The hint area has room for a line; a long message (a path, an engine's error) would run
    // over the buttons. Its first line, cut to the room, and the whole in the tool tip.
    const QString first = whole.section(QLatin1Char('\n'), 0, 0);
    LabelVolltext->setText(LabelVolltext->fontMetrics().elidedText(
        first, Qt::ElideRight, LabelVolltext->contentsRect().width()));
    LabelVolltext->setToolTip(whole);
    LabelVolltext->show();
}

void TFormFiledir::showFulltextHits(std::uint64_t generation, const std::vector<FulltextHit>& hits)
{
    if (!m_fulltext || generation != m_fulltext->generation() || FoundList.size() != m_classicLines
        || !m_fulltextLines.empty()) {
        return;  // an answer to an older text
    }
    QStringList texts;
    for (const FulltextHit& hit : hits) {
        FulltextLine line = fulltextLine(hit);
        texts.append(line.display);
        FoundList.push_back(FoundLine{hit.path, nullptr});
        m_fulltextLines.push_back(std::move(line));
    }
    ListBoxGefunden->addItems(texts);
}

const FulltextLine* TFormFiledir::fulltextLineAt(int lineIndex) const
{
    if (lineIndex < 0 || static_cast<std::size_t>(lineIndex) < m_classicLines) {
        return nullptr;
    }
    const std::size_t k = static_cast<std::size_t>(lineIndex) - m_classicLines;
    return k < m_fulltextLines.size() ? &m_fulltextLines[k] : nullptr;
}

}  // namespace dsl::ui
