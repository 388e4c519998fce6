// The main window's fourth source: the background indexing of the PDFs' text and the
// "Volltext" lines after the path lines.

#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"
#include "ui/filedir/fulltext_lines.h"
#include "ui/filedir/result_list.h"

#include <QLabel>

#include <memory>

namespace dsl::ui {

void TFormFiledir::startFulltextIndexing()
{
    if (!m_state.loaded || !m_session->settings().fulltext) {
        return;
    }
    // The session brings the index up to date now and after every change of the PDFs; the
    // queries of the search field start here.
    m_fulltextStarted = true;
    m_session->updateFulltext();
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

void TFormFiledir::showFulltextHits(std::uint64_t ticket, const std::vector<FulltextHit>& hits)
{
    if (ticket != m_fulltextTicket || FoundList.size() != m_classicLines || !m_fulltextLines.empty()) {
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
    emit fulltextLinesShown();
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
