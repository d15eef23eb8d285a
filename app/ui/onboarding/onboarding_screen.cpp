/*
 * Runs the setup as three pages side by side in a wide strip that slides behind a window one page
 * wide: welcome, kit choice and download. startKit() moves to the download page and starts a
 * coroutine that waits for the files, pauses, completes the onboarding and routes to the chats;
 * skip() completes it without a download and routes to the settings. Progress takes another path:
 * the download notifier's changed signal calls refreshDownload(), which redraws the page from the
 * notifier's state. m_running and m_leaving are shared by both ways out and keep a second run from
 * starting.
 */
#include "onboarding_screen.h"

#include "download_bar.h"
#include "kit_card.h"

#include "core/detach.h"
#include "core/service_container.h"
#include "models/download_page.h"
#include "models/model_kit_catalog.h"
#include "settings/onboarding_notifier.h"
#include "models/kit_download_providers.h"
#include "settings/settings_providers.h"
#include "models/setup_download_notifier.h"
#include "startup/router.h"
#include "startup/router_providers.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/icon_button.h"
#include "ui/common/text_label.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vantrell {
namespace {

// The strip's width, the page positions and the slide distances all follow from this width. The
// text widths of 640 and 760 further down are set separately and have to stay below it.
constexpr int kPageWidth = 1000;
constexpr int kPageHeight = 550;
constexpr char16_t kSparkles = icons::sparkles;
constexpr char16_t kFolder = icons::folder;
constexpr char16_t kCheckCircle = icons::checkCircle;
constexpr char16_t kError = icons::error;
constexpr char16_t kPaused = icons::pauseCircle;
constexpr char16_t kArrowBack = icons::arrowBack;
const QColor kGreen = Theme::green;
const QColor kRedAccent = Theme::redAccent;

// Colours come as text, either a name such as white or the #rrggbb form of QColor::name(), which
// drops any transparency.
QLabel* label(const QString& text, QWidget* parent, const QFont& font, const QString& colour,
              const QString& name = {}) {
  auto* l = textLabel(text, font, QColor(colour), parent);
  if (!name.isEmpty()) l->setObjectName(name);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// The square is fixed, so replacing the glyph later, as refreshDownload() does, does not move what
// is around it.
QLabel* iconLabel(char16_t glyph, int size, const QColor& colour, QWidget* parent) {
  auto* l = label(icons::glyph(glyph), parent, Theme::iconFont(size), colour.name());
  l->setFixedSize(size, size);
  return l;
}

}  // namespace

OnboardingScreen::OnboardingScreen(ServiceContainer& container, QWidget* parent)
    : QWidget(parent), m_services(container), m_download(container.read(setupDownloadProvider)) {
  setObjectName(QStringLiteral("OnboardingScreen"));
  // paintEvent() fills the whole rectangle itself.
  setAutoFillBackground(false);

  m_area = new QWidget(this);
  m_area->setObjectName(QStringLiteral("onboardingPages"));
  m_area->setFixedSize(kPageWidth, kPageHeight);
  // A child of m_area, so Qt clips it to one page: of its 3000 pixels, 1000 are seen at a time.
  m_strip = new QWidget(m_area);
  m_strip->setGeometry(0, 0, kPageWidth * 3, kPageHeight);
  // The order here is the page index used by slideTo(): 0 welcome, 1 kits, 2 download. pages()
  // later reads it back from the order in which the pages became children of the strip.
  const QList<QWidget*> pages = {buildWelcome(), buildKits(), buildDownload()};
  for (int i = 0; i < pages.size(); ++i) {
    pages[i]->setParent(m_strip);
    pages[i]->setGeometry(i * kPageWidth, 0, kPageWidth, kPageHeight);
    // Only the page shown takes part in Tab, and only it is there for
    // assistive technology: the others are off to the side, hidden.
    pages[i]->setEnabled(i == 0);
    pages[i]->setVisible(i == 0);
  }
  m_slide = new QPropertyAnimation(m_strip, "pos", this);
  m_slide->setDuration(kSlideMs);
  m_slide->setEasingCurve(QEasingCurve::InOutCubic);
  // The signal comes when a slide reaches its end, not when stop() interrupts it, so a slide that
  // is replaced by another hides nothing too early.
  connect(m_slide, &QPropertyAnimation::finished, this, &OnboardingScreen::hideOtherPages);

  // Stretches on all four sides keep the fixed-size page area in the middle of a larger window.
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(m_area);
  row->addStretch(1);
  column->addLayout(row);
  column->addStretch(1);

  connect(m_download.get(), &NotifierBase::changed, this, &OnboardingScreen::refreshDownload);
  // A rebuild deletes the cards, so it is queued for the event loop instead of running inside the
  // notification. Qt drops the queued call if the screen is destroyed before then.
  m_services.listen(modelKitCatalogProvider, this, [this] {
    QMetaObject::invokeMethod(this, &OnboardingScreen::refreshKits, Qt::QueuedConnection);
  });
  // A signal is not repeated for a late listener, so the state reached before this screen existed
  // is read here. Both calls write to widgets that the build methods create and therefore have to
  // follow them.
  refreshKits();
  refreshDownload();
}

OnboardingScreen::~OnboardingScreen() = default;

void OnboardingScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Theme::background);
  p.setRenderHint(QPainter::Antialiasing);
  // In a window 1200 wide the circle covers x from 900 to 1300 and y from -100 to 300. It is
  // placed from the right edge, so it stays in that corner at any window width.
  QColor circle = Theme::deepPurpleAccent;
  circle.setAlphaF(0.10);
  p.setPen(Qt::NoPen);
  p.setBrush(circle);
  // Its square sticks out 100 pixels past the top and the right edge.
  p.drawEllipse(QRect(width() - 300, -100, 400, 400));
}

// Leads to the welcome page from wherever it is placed. On the download page that passes over the
// kit choice, which has its own button there.
QPushButton* OnboardingScreen::backButton(const QString& name, QWidget* page) {
  auto* back = new QPushButton(QStringLiteral("Back"), page);
  back->setObjectName(name);
  back->setCursor(Qt::PointingHandCursor);
  back->setFont(Theme::textFont(14));
  back->setIcon(glyphIcon(kArrowBack, Theme::muted, 18));
  back->setIconSize(QSize(18, 18));
  // The border is there from the start but transparent, so gaining the focus only colours it and
  // the text does not shift by a pixel.
  back->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: @muted; background: transparent; border: 1px solid transparent; border-radius: 8px;"
      " padding: 10px 18px; }"
      "QPushButton:hover { color: white; }"
      "QPushButton:focus { border-color: @subtle; }"));
  connect(back, &QPushButton::clicked, this, [this] { slideTo(0); });
  return back;
}

// Made without a parent, like the other two pages; the constructor puts it into the strip, which
// then owns it.
QWidget* OnboardingScreen::buildWelcome() {
  auto* welcome = new QWidget();
  welcome->setObjectName(QStringLiteral("onboardingWelcome"));
  auto* column = new QVBoxLayout(welcome);
  column->setSpacing(0);
  column->addStretch(1);
  column->addWidget(iconLabel(kSparkles, 64, Theme::deepPurpleAccent, welcome), 0, Qt::AlignHCenter);
  column->addSpacing(30);
  column->addWidget(label(QStringLiteral("Welcome to Vantrell"), welcome, Theme::textFont(32, true),
                          QStringLiteral("white"), QStringLiteral("onboardingTitle")));
  column->addSpacing(15);
  // Rich text is what allows the line height of 150%. Font, text and wrapping are set before the
  // height is measured, because the measurement depends on all of them.
  auto* intro = label({}, welcome, Theme::textFont(16), Theme::muted.name(), QStringLiteral("onboardingIntro"));
  intro->setTextFormat(Qt::RichText);
  intro->setText(QStringLiteral("<div align=\"center\" style=\"line-height: 150%;\">Your private, local AI environment. "
                                "No cloud, no subscriptions. Let us set up your workstation.</div>"));
  intro->setWordWrap(true);
  intro->setFixedWidth(640);
  // The page is placed by hand in the sliding strip, so no layout above asks
  // the label for its height at this width: it is fixed here.
  intro->setFixedHeight(intro->heightForWidth(640));
  column->addWidget(intro, 0, Qt::AlignHCenter);
  column->addSpacing(50);

  auto* start = new QPushButton(QStringLiteral("Start setup"), welcome);
  start->setObjectName(QStringLiteral("onboardingStart"));
  start->setCursor(Qt::PointingHandCursor);
  start->setFont(Theme::textFont(16));
  start->setStyleSheet(Theme::styleSheet(
      u"QPushButton { background-color: @deepPurpleAccent; color: white; border: 2px solid transparent;"
      " border-radius: 12px;"
      " padding: 20px 40px; }"
      "QPushButton:hover { background-color: @deepPurpleHover; }"
      "QPushButton:focus { border-color: white; }"));
  connect(start, &QPushButton::clicked, this, [this] { slideTo(1); });
  column->addWidget(start, 0, Qt::AlignHCenter);
  column->addSpacing(40);

  auto* skipLink = new QPushButton(QStringLiteral("I already have my own GGUF models (skip setup)"), welcome);
  skipLink->setObjectName(QStringLiteral("onboardingSkip"));
  skipLink->setCursor(Qt::PointingHandCursor);
  skipLink->setFlat(true);
  skipLink->setIcon(glyphIcon(kFolder, Theme::muted, 18));
  skipLink->setIconSize(QSize(18, 18));
  QFont underlined = Theme::textFont(14);
  underlined.setUnderline(true);
  skipLink->setFont(underlined);
  skipLink->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: @muted; background: transparent; border: 1px solid transparent; border-radius: 6px;"
      " padding: 6px 10px; }"
      "QPushButton:hover { color: white; }"
      "QPushButton:focus { border-color: @subtle; }"));
  connect(skipLink, &QPushButton::clicked, this, &OnboardingScreen::skip);
  column->addWidget(skipLink, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return welcome;
}

QWidget* OnboardingScreen::buildKits() {
  auto* kits = new QWidget();
  kits->setObjectName(QStringLiteral("onboardingKits"));
  auto* column = new QVBoxLayout(kits);
  column->setSpacing(0);
  column->addStretch(1);
  column->addWidget(label(QStringLiteral("Choose your Setup"), kits, Theme::textFont(28, true), QStringLiteral("white"),
                          QStringLiteral("onboardingKitsTitle")));
  column->addSpacing(10);
  column->addWidget(label(QStringLiteral("You can change the models later at any time in the settings."), kits,
                          Theme::textFont(14), Theme::muted.name()));
  column->addSpacing(40);
  // Empty for now: refreshKits() fills the row once the catalog is no longer loading and rebuilds
  // it when the catalog changes.
  m_cards = new QHBoxLayout();
  m_cards->setSpacing(15);
  column->addLayout(m_cards);
  m_kitsProblem = label({}, kits, Theme::textFont(12), kRedAccent.name(), QStringLiteral("onboardingKitsProblem"));
  m_kitsProblem->setWordWrap(true);
  column->addSpacing(16);
  column->addWidget(m_kitsProblem);
  column->addSpacing(24);
  // Back to the welcome page, where "use my own models" is.
  auto* back = backButton(QStringLiteral("onboardingKitsBack"), kits);
  column->addWidget(back, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return kits;
}

// Creates the widgets for every state of a download at once. Which of them are visible, and with
// what text, is decided in refreshDownload(), so a new widget that depends on the state needs a
// line there too.
QWidget* OnboardingScreen::buildDownload() {
  auto* download = new QWidget();
  download->setObjectName(QStringLiteral("onboardingDownload"));
  auto* column = new QVBoxLayout(download);
  column->setSpacing(0);
  column->addStretch(1);
  m_spinner = new BusySpinner(48, download);
  m_spinner->setObjectName(QStringLiteral("onboardingSpinner"));
  m_spinner->setFixedSize(48, 48);
  m_spinner->setColor(Theme::deepPurpleAccent);
  // Spinner and icon have the same size and are never shown together. A hidden widget takes no
  // room in the layout, so one replaces the other without moving the heading.
  m_resultIcon = iconLabel(kError, 48, kRedAccent, download);
  m_resultIcon->setObjectName(QStringLiteral("onboardingResultIcon"));
  column->addWidget(m_spinner, 0, Qt::AlignHCenter);
  column->addWidget(m_resultIcon, 0, Qt::AlignHCenter);
  column->addSpacing(40);
  m_heading = label({}, download, Theme::textFont(22, true), QStringLiteral("white"), QStringLiteral("onboardingHeading"));
  column->addWidget(m_heading);
  column->addSpacing(10);
  m_status = label({}, download, Theme::textFont(14), Theme::muted.name(), QStringLiteral("onboardingStatus"));
  m_status->setWordWrap(true);
  // Plain text keeps angle brackets in a message from being read as markup, and the text can be
  // selected so that it can be copied.
  m_status->setTextFormat(Qt::PlainText);
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // refreshDownload() measures the wrapped height at this width, so the width has to be fixed
  // before the first refresh.
  m_status->setFixedWidth(760);
  column->addWidget(m_status, 0, Qt::AlignHCenter);
  // The error as it came, below a status that says it in plain words.
  m_details = label({}, download, Theme::textFont(12), Theme::dimText.name(), QStringLiteral("onboardingDetails"));
  m_details->setWordWrap(true);
  m_details->setTextFormat(Qt::PlainText);
  m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_details->setFixedWidth(760);
  column->addSpacing(6);
  column->addWidget(m_details, 0, Qt::AlignHCenter);
  column->addSpacing(30);
  m_bar = new DownloadBar(download);
  column->addWidget(m_bar, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  m_percent = label({}, download, Theme::textFont(14, true), Theme::deepPurpleAccent.name(), QStringLiteral("onboardingPercent"));
  column->addWidget(m_percent);
  column->addSpacing(6);
  // How much, how fast and how long still: a kit of gigabytes takes a while,
  // and a bar alone does not tell a slow network from a stuck one.
  m_transfer = label({}, download, Theme::textFont(13), Theme::muted.name(), QStringLiteral("onboardingTransfer"));
  m_transfer->setAccessibleName(QStringLiteral("Download progress"));
  column->addWidget(m_transfer);
  column->addSpacing(18);

  // Not on the page as first designed: without them a failed download could
  // only be tried again by starting the program anew.
  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  actions->addStretch(1);
  m_home = backButton(QStringLiteral("onboardingDownloadBack"), download);
  actions->addWidget(m_home);
  // Goes to the kit choice, while m_home goes to the welcome page; both appear together with
  // Retry.
  m_back = new QPushButton(QStringLiteral("Choose another kit"), download);
  m_back->setObjectName(QStringLiteral("onboardingBack"));
  m_retry = new QPushButton(QStringLiteral("Retry"), download);
  m_retry->setObjectName(QStringLiteral("onboardingRetry"));
  // Stops the download; what arrived stays for Retry or a later start.
  m_cancel = new QPushButton(QStringLiteral("Cancel"), download);
  m_cancel->setObjectName(QStringLiteral("onboardingCancel"));
  m_cancel->setCursor(Qt::PointingHandCursor);
  m_cancel->setFont(Theme::textFont(14));
  m_cancel->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: @softText; background: transparent; border: 1px solid @subtle; border-radius: 8px;"
      " padding: 10px 24px; } QPushButton:hover { color: white; } QPushButton:focus { border-color: white; }"));
  actions->addWidget(m_cancel);
  for (QPushButton* b : {m_back, m_retry}) {
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(Theme::textFont(14, b == m_retry));
    actions->addWidget(b);
  }
  m_back->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: @accent; background: transparent; border: 1px solid transparent; border-radius: 8px;"
      " padding: 10px 18px; } QPushButton:focus { border-color: @subtle; }"));
  m_retry->setStyleSheet(Theme::styleSheet(
      u"QPushButton { color: white; background-color: @deepPurpleAccent; border: 2px solid transparent;"
      " border-radius: 8px;"
      " padding: 10px 24px; } QPushButton:hover { background-color: @deepPurpleHover; } QPushButton:focus {"
      " border-color: white; }"));
  actions->addStretch(1);
  column->addLayout(actions);
  // m_kit is the kit started last. startKit() receives a reference to that very string, so it must
  // not clear m_kit before it has read the key.
  connect(m_retry, &QPushButton::clicked, this, [this] { startKit(m_kit); });
  // This only asks the download to stop. m_running stays true until the coroutine in startKit()
  // gets the result, and Retry does not appear before that.
  connect(m_cancel, &QPushButton::clicked, this, [this] { m_download->cancel(); });
  connect(m_back, &QPushButton::clicked, this, [this] { slideTo(1); });
  column->addStretch(1);
  return download;
}

// The list follows the strip's child order, so calling raise() or lower() on a page, or giving the
// strip another child widget, would shift the indices.
QList<QWidget*> OnboardingScreen::pages() const {
  QList<QWidget*> pages;
  for (QObject* child : m_strip->children())
    if (auto* w = qobject_cast<QWidget*>(child)) pages.append(w);
  return pages;
}

void OnboardingScreen::slideTo(int index) {
  // Retry gets here with the download page already shown, and then nothing has to move.
  if (index == m_page) return;
  m_page = index;
  // Both pages are seen while the strip slides; the one left is hidden at the end.
  const QList<QWidget*> all = pages();
  for (int i = 0; i < all.size(); ++i) {
    all[i]->setEnabled(i == index);
    if (i == index) all[i]->show();
  }
  m_slide->stop();
  // Starting from the present position keeps a change of direction smooth: a slide from page 0 to
  // 1 interrupted at x = -400 returns from -400 instead of jumping to -1000 first.
  m_slide->setStartValue(m_strip->pos());
  // The strip moves left as the index grows: page 2 is shown at x = -2000.
  m_slide->setEndValue(QPoint(-index * kPageWidth, 0));
  m_slide->start();
}

// Reads m_page when the slide ends, so after several quick changes the page chosen last is the one
// that stays.
void OnboardingScreen::hideOtherPages() {
  const QList<QWidget*> all = pages();
  for (int i = 0; i < all.size(); ++i) all[i]->setVisible(i == m_page);
}

void OnboardingScreen::refreshKits() {
  auto entry = m_services.read(modelKitCatalogProvider);
  // Cards already shown stay in place while the catalog loads; the change that ends the loading
  // calls this again.
  if (entry->state().isLoading()) return;
  // takeAt() hands over the item but not its widget, so both are deleted. For the stretches at
  // either end widget() is null, and deleting null does nothing.
  while (QLayoutItem* item = m_cards->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const std::shared_ptr<ModelKitCatalog> catalog = entry->valueOrNull();
  // Without a catalog the built-in kits are used, so the page still offers a choice after a failed
  // load.
  const QList<ModelKit> kits = catalog ? catalog->kits : ModelKit::all();
  m_cards->addStretch(1);
  QWidget* previous = nullptr;
  for (const ModelKit& kit : kits) {
    // The row is nested in the page's column and is no widget itself; parentWidget() gives the
    // page, which then owns the card.
    auto* card = new KitCard(kit, m_cards->parentWidget());
    connect(card, &KitCard::chosen, this, &OnboardingScreen::startKit);
    m_cards->addWidget(card);
    // Links each card to the one before it, so Tab goes through them from left to right after a
    // rebuild as well.
    if (previous) setTabOrder(previous, card);
    previous = card;
  }
  m_cards->addStretch(1);
  // A catalog that could not be used is said, not hidden: the kits shown are
  // then the built-in ones.
  const QString problem = catalog ? catalog->problem : entry->state().error();
  m_kitsProblem->setText(problem.isEmpty() ? QString()
                                           : QStringLiteral("The model catalog could not be read (") + problem +
                                                 QStringLiteral("); the built-in kits are shown."));
  m_kitsProblem->setVisible(!problem.isEmpty());
}

// Runs on every change of the download and also when m_running changes, because the buttons depend
// on both. It sets everything anew from the state, so it can be called at any time once the pages
// are built.
void OnboardingScreen::refreshDownload() {
  const DownloadState& state = m_download->state();
  const DownloadPage view = DownloadPage::of(state);
  m_spinner->setVisible(view.icon == DownloadPage::Icon::busy);
  m_resultIcon->setVisible(view.icon != DownloadPage::Icon::busy);
  const bool done = view.icon == DownloadPage::Icon::done;
  const bool stopped = view.icon == DownloadPage::Icon::stopped;
  // While busy this falls through to the error glyph, which is not seen because the label is
  // hidden then.
  m_resultIcon->setText(icons::glyph(done ? kCheckCircle : stopped ? kPaused : kError));
  m_resultIcon->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                  .arg((done ? kGreen : stopped ? Theme::muted : kRedAccent).name()));
  m_heading->setText(view.heading);
  m_status->setText(view.status);
  // The height is measured again for each text: one fixed for a status of one line would cut off a
  // status that wraps to two.
  m_status->setFixedHeight(m_status->heightForWidth(m_status->width()));
  m_details->setText(view.details);
  m_details->setFixedHeight(view.details.isEmpty() ? 0 : m_details->heightForWidth(m_details->width()));
  m_details->setVisible(!view.details.isEmpty());
  // The raw share is passed on and the bar limits it to 0 to 1, so 1.2 is drawn as full.
  m_bar->setProgress(state.progress);
  m_percent->setText(view.percent);
  m_transfer->setText(view.transfer);
  m_cancel->setVisible(view.offerCancel);
  // Offered only once the failed run has wound up, so a retry never races it.
  const bool offer = view.offerRetry && !m_running && !m_kit.isEmpty();
  // An empty m_kit means this screen has started nothing yet. The notifier may still hold a
  // failure from before, but Retry would have no key to start with.
  m_retry->setVisible(offer);
  m_back->setVisible(offer);
  m_home->setVisible(offer);
}

void OnboardingScreen::startKit(const QString& key) {
  // Drops a second click or a repeated key press while a download runs or the screen is being
  // left.
  if (m_running || m_leaving || key.isEmpty()) return;
  // Set before the refresh below, so that the buttons of an earlier failure disappear at once,
  // even if the notifier still reports that failure.
  m_running = true;
  m_kit = key;
  slideTo(2);
  refreshDownload();
  // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
  // coroutine and survive its suspensions, while captures would be lost with the lambda object.
  detach(
      [](QPointer<OnboardingScreen> self, std::shared_ptr<SetupDownloadNotifier> download,
         std::shared_ptr<OnboardingNotifier> onboarding, QString key) -> QCoro::Task<void> {
        QCoro::Task<bool> downloading = download->downloadKit(key);
        const bool ok = co_await std::move(downloading);
        // The screen may have been destroyed during the wait; the QPointer is null then and no
        // member may be touched.
        if (!self) co_return;
        self->m_running = false;
        // The notifier's last change can arrive while m_running is still true, which keeps the
        // buttons hidden. This second refresh is what brings them up after a failure.
        self->refreshDownload();
        // A run that did not succeed leaves the user on the download page, and the onboarding
        // stays incomplete.
        if (!ok) co_return;
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(kFinishDelayMs));
        co_await std::move(pause);
        // The screen can vanish or be hidden during the pause. In that case the onboarding is not
        // completed and no route is taken.
        if (!self || !self->isVisible()) co_return;
        self->m_leaving = true;
        // Taken while the screen is known to exist, because completing the onboarding may remove
        // it. The code after the next wait uses this reference and not self, so the container has
        // to outlive the coroutine.
        ServiceContainer& services = self->m_services;
        QCoro::Task<void> completing = onboarding->completeOnboarding();
        co_await std::move(completing);
        services.read(routerProvider)->go(QStringLiteral("/chats"));
      }(QPointer<OnboardingScreen>(this), m_download, m_services.read(onboardingProvider), key),
      this);
}

void OnboardingScreen::skip() {
  // The flag set next also makes startKit() return, so no download can begin while the onboarding
  // is being completed.
  if (m_running || m_leaving) return;
  m_leaving = true;
  detach(
      [](QPointer<OnboardingScreen> self, ServiceContainer* services,
         std::shared_ptr<OnboardingNotifier> onboarding) -> QCoro::Task<void> {
        // The screen is not checked here, unlike after a download: once asked for, skipping goes
        // through even if the screen disappears meanwhile.
        QCoro::Task<void> completing = onboarding->completeOnboarding();
        co_await std::move(completing);
        // The router leads to the chats once the setup is done; the user
        // asked for the settings, to pick the files there.
        services->read(routerProvider)->go(Router::kSettings);
        // If the screen still exists after the route change, clearing the flag makes its kits and
        // the skip link work again.
        if (self) self->m_leaving = false;
      }(QPointer<OnboardingScreen>(this), &m_services, m_services.read(onboardingProvider)),
      this);
}

}  // namespace vantrell
