/*
 * Shows what is known about one game, chosen by its long name. showGame and collectionChanged both
 * end in refresh, which asks the request source for the current settings, gets the matching
 * metadata store, looks the game up and lets showDetails fill the widgets. The store is kept
 * between calls and made anew when the collection's directory or version differs, or after
 * collectionChanged has dropped it. The index and the cache are held by reference, so their owner
 * must outlive the pane.
 */
#include "detailspane.h"

#include "converters/plan.h"
#include "uitext.h"

#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace zub::ui {

namespace {

constexpr const char* none = "-";

// Only an absent text becomes the dash; one that is present but empty is passed on as it is.
QString shown(const std::optional<std::string>& text) { return text ? qs(*text) : QString(none); }

// An absent state means nothing is known and gives the dash, unlike a missing archive, which
// leaves the switch for the last return. A present archive without a size is shown as 0 bytes.
QString archiveText(const GameDetails& details) {
    if (!details.archiveState) return none;
    switch (*details.archiveState) {
    case PlannedGame::Source::present: return qs(formatBytes(details.archiveBytes.value_or(0)));
    case PlannedGame::Source::downloadable: return "downloadable";
    case PlannedGame::Source::missing: break;
    }
    return "not in the collection";
}

// Three answers from one optional flag: absent means there is no output folder to look in,
// otherwise the flag says whether the game is already there.
QString convertedText(const GameDetails& details) {
    if (!details.alreadyConverted) return "no output folder";
    return *details.alreadyConverted ? "yes, a run skips it" : "no";
}

} // namespace

DetailsPane::DetailsPane(const GameIndex& index, const std::optional<ImageCaches>& cache, RequestSource request,
                         QWidget* parent)
    : QWidget(parent), index_(index), cache_(cache), request_(std::move(request)) {
    setObjectName("detailsPane");
    // A small window scrolls the details rather than pushing the lists apart.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    // Room for the cover even when the vertical scroll bar shows: with a bar of 16 pixels the pane
    // is 236 wide, and the layout's margins take 10 of the spare 20.
    setFixedWidth(coverWidth + 20 + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    setMinimumHeight(coverHeight / 2);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(5, 5, 5, 5);

    cover_ = new QLabel(content);
    cover_->setObjectName("detailsCover");
    cover_->setFixedSize(coverWidth, coverHeight);
    cover_->setAlignment(Qt::AlignCenter);
    cover_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(cover_, 0, Qt::AlignHCenter);

    title_ = new QLabel(content);
    title_->setWordWrap(true);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(title_);

    auto* form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    // Takes the member pointer by reference, so one call both creates the label and stores it in
    // the pane.
    const auto row = [&](const char* label, QLabel*& field) {
        field = new QLabel(none, content);
        field->setWordWrap(true);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, field);
    };
    row("Year:", year_);
    row("Genre:", genre_);
    row("Developer:", developer_);
    row("Publisher:", publisher_);
    row("Archive:", archive_);
    row("Converted:", converted_);
    layout->addLayout(form);

    problem_ = new QLabel(content);
    problem_->setWordWrap(true);
    problem_->setStyleSheet("color: #b00000;");
    problem_->hide();
    layout->addWidget(problem_);

    description_ = new QPlainTextEdit(content);
    description_->setReadOnly(true);
    description_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    description_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    description_->setMinimumHeight(QFontMetrics(description_->font()).lineSpacing() * 4 + 8);
    layout->addWidget(description_, 1);

    // Has to come last, as it writes to the widgets made above. No game is set yet, so the fields
    // show dashes.
    showDetails();
}

DetailsPane::~DetailsPane() = default;

// Never returns null. The pointer belongs to store_ and is good only until the store is replaced
// or dropped. A change of the cache alone makes no new store, since only the directory and the
// version are compared.
const GameDetailsStore* DetailsPane::store(const ConversionRequest& request) {
    if (!store_ || !store_->isFor(request.collectionDir, request.collectionVersion)) {
        static const ImageCaches noPictures;
        store_ = std::make_unique<GameDetailsStore>(request.scriptDir, request.collectionDir,
                                                    request.collectionVersion, cache_ ? *cache_ : noPictures);
    }
    return store_.get();
}

// Folds two cases into one empty result, no collection and a request source that throws, so
// callers need a single check.
std::optional<ConversionRequest> DetailsPane::currentRequest() const {
    try {
        return request_();
    } catch (const std::exception&) {
        return std::nullopt; // settings no conversion takes: nothing to tell
    }
}

void DetailsPane::showGame(const QString& longName) {
    game_ = longName;
    refresh();
}

void DetailsPane::refresh() {
    // Cleared first, so that without a request the previous game's details do not stay under the
    // new name.
    details_.reset();
    std::optional<std::string> metadataProblem;
    if (!game_.isEmpty()) {
        if (const std::optional<ConversionRequest> request = currentRequest()) {
            const GameDetailsStore* found = store(*request);
            details_ = found->details(*request, index_, str(game_));
            metadataProblem = found->metadataProblem();
        }
    }
    showDetails();
    // Comes after showDetails, which sets or hides the same label; a metadata problem therefore
    // replaces any message about the game itself.
    if (metadataProblem) {
        problem_->setText("The collection's metadata cannot be read: " + qs(*metadataProblem));
        problem_->show();
    }
}

void DetailsPane::collectionChanged() {
    // Dropped outright because the same directory and version would otherwise match and keep the
    // old metadata. The new store is loaded before the signal goes out, so a receiver that calls
    // yearOf already gets the new years.
    store_.reset();
    if (const std::optional<ConversionRequest> request = currentRequest()) store(*request);
    emit metadataChanged();
    refresh();
}

// Uses a store that is already there without comparing it with the current settings, so
// collectionChanged has to run when the collection changes. A name the index does not know is
// looked up as it stands.
std::optional<std::string> DetailsPane::yearOf(const std::string& longName) {
    if (!store_) {
        const std::optional<ConversionRequest> request = currentRequest();
        if (!request) return std::nullopt;
        store(*request);
    }
    const auto found = index_.find(longName);
    return store_->year(found != index_.end() ? found->second : longName);
}

void DetailsPane::showDetails() {
    if (!details_) {
        showCover(std::nullopt);
        title_->setText(game_);
        for (QLabel* field : {year_, genre_, developer_, publisher_, archive_, converted_}) field->setText(none);
        problem_->hide();
        description_->clear();
        return;
    }
    const GameDetails& d = *details_;
    showCover(d.cover);
    title_->setText(d.title ? qs(*d.title) : game_);
    year_->setText(shown(d.year));
    genre_->setText(shown(d.genre));
    developer_->setText(shown(d.developer));
    publisher_->setText(shown(d.publisher));
    archive_->setText(archiveText(d));
    converted_->setText(convertedText(d));
    // A game without a short name is reported first, ahead of any conversion problem. The last
    // branch hides the label, or the message of the game shown before would remain.
    if (!d.shortName) {
        problem_->setText("Not a game of the collection");
        problem_->show();
    } else if (d.problem) {
        problem_->setText("A conversion fails: " + qs(*d.problem));
        problem_->show();
    } else {
        problem_->hide();
    }
    description_->setPlainText(d.description ? qs(*d.description) : QString());
}

void DetailsPane::showCover(const std::optional<std::filesystem::path>& picture) {
    QPixmap pixmap;
    if (picture) pixmap.load(qs(textOf(*picture)));
    // Null covers both no path and a file that could not be loaded. The text is left empty when no
    // game is chosen.
    if (pixmap.isNull()) {
        cover_->setPixmap(QPixmap());
        cover_->setText(game_.isEmpty() ? QString() : "No cover");
        return;
    }
    // The text is cleared before the picture is set because a QLabel holds one or the other, and
    // setText would drop the pixmap.
    cover_->setText(QString());
    // Fits the picture into 200 by 150 without distortion: 400 by 200 becomes 200 by 100, and a
    // small 100 by 100 grows to 150 by 150.
    cover_->setPixmap(pixmap.scaled(cover_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace zub::ui
