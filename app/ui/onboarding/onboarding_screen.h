#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QHBoxLayout;
class QPropertyAnimation;
class QPushButton;

namespace vantrell {

class BusySpinner;
class DownloadBar;
class ServiceContainer;
class SetupDownloadNotifier;

// The first-run setup: a welcome page, the choice of a model kit and the
// download page, side by side in a strip that slides from page to page. A
// finished download opens the chat screen; the skip link leaves for the
// settings; a failed download can be retried. The kit page, and the download
// page after a failure, lead back to the welcome page.
class OnboardingScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSlideMs = 500;
  static constexpr int kFinishDelayMs = 800;

  explicit OnboardingScreen(ServiceContainer& container, QWidget* parent = nullptr);
  ~OnboardingScreen() override;

  // The page shown, or being slid to: 0 welcome, 1 kits, 2 download.
  int currentPage() const { return m_page; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildWelcome();
  QWidget* buildKits();
  QWidget* buildDownload();
  // A "Back" to the welcome page (pages 2 and 3), where the way to use one's
  // own models is.
  QPushButton* backButton(const QString& name, QWidget* page);

  // The welcome, kits and download pages, in this order.
  QList<QWidget*> pages() const;
  void slideTo(int index);
  // Once the strip stands still, the pages out of sight are hidden.
  void hideOtherPages();
  void refreshKits();
  void refreshDownload();
  void startKit(const QString& key);
  void skip();

  ServiceContainer& m_services;
  std::shared_ptr<SetupDownloadNotifier> m_download;
  QWidget* m_area;
  QWidget* m_strip;
  QPropertyAnimation* m_slide;
  int m_page = 0;
  bool m_leaving = false;
  bool m_running = false;
  QString m_kit;

  QHBoxLayout* m_cards;
  QLabel* m_kitsProblem;

  BusySpinner* m_spinner;
  QLabel* m_resultIcon;
  QLabel* m_heading;
  QLabel* m_status;
  QLabel* m_details;
  DownloadBar* m_bar;
  QLabel* m_percent;
  QLabel* m_transfer;
  QPushButton* m_cancel;
  QPushButton* m_retry;
  QPushButton* m_back;
  QPushButton* m_home;
};

}  // namespace vantrell
