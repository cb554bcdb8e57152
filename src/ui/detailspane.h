#pragma once

// The details of the game under the cursor of the game lists: its cover, its metadata, the genre a
// conversion gives it, its archive and whether the output folder holds its conversion already.

#include "collections/gameindex.h"
#include "collections/imagecache.h"
#include "converters/gamedetails.h"
#include "run/conversionrequest.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace zub::ui {

class DetailsPane : public QWidget {
    Q_OBJECT
public:
    // The settings of a conversion as the window holds them now (its list of games left empty);
    // absent while no collection is detected.
    using RequestSource = std::function<std::optional<ConversionRequest>()>;

    // `index` and `cache` are the window's, which it may replace while the pane lives.
    DetailsPane(const GameIndex& index, const std::optional<ImageCaches>& cache, RequestSource request,
                QWidget* parent);
    ~DetailsPane() override;

    // Shows a game by its long name; an empty name shows nothing.
    void showGame(const QString& longName);
    // Shows the game again: the target, the output folder or a setting has changed, or a run ended.
    void refresh();
    // The collection was detected again: its metadata is read anew and the game shown again.
    void collectionChanged();

    // The year the collection's metadata gives a game, by its long name.
    std::optional<std::string> yearOf(const std::string& longName);

    const QString& game() const { return game_; }
    const std::optional<GameDetails>& details() const { return details_; }
    QLabel* coverLabel() const { return cover_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* yearLabel() const { return year_; }
    QLabel* genreLabel() const { return genre_; }
    QLabel* developerLabel() const { return developer_; }
    QLabel* publisherLabel() const { return publisher_; }
    QLabel* archiveLabel() const { return archive_; }
    QLabel* convertedLabel() const { return converted_; }
    QLabel* problemLabel() const { return problem_; }
    QPlainTextEdit* descriptionText() const { return description_; }

    static constexpr int coverWidth = 200;
    static constexpr int coverHeight = 150;

signals:
    // The collection's metadata was read anew (the years of the games may have changed).
    void metadataChanged();

private:
    // The window's request now; absent without a collection or with settings no conversion takes.
    std::optional<ConversionRequest> currentRequest() const;
    // The store of the collection the request names, read when it is not there yet.
    const GameDetailsStore* store(const ConversionRequest& request);
    void showDetails();
    void showCover(const std::optional<std::filesystem::path>& picture);

    const GameIndex& index_;
    const std::optional<ImageCaches>& cache_;
    RequestSource request_;
    std::unique_ptr<GameDetailsStore> store_;
    QString game_;
    std::optional<GameDetails> details_;
    QLabel* cover_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* year_ = nullptr;
    QLabel* genre_ = nullptr;
    QLabel* developer_ = nullptr;
    QLabel* publisher_ = nullptr;
    QLabel* archive_ = nullptr;
    QLabel* converted_ = nullptr;
    QLabel* problem_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
};

} // namespace zub::ui
