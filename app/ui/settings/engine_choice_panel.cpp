#include "engine_choice_panel.h"
#include "settings_row.h"

#include "settings/settings_notifier.h"
#include "ui/common/icon_button.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vantrell {
namespace {

constexpr char16_t kRefreshIcon = icons::reload;
const QString kSeconds = QStringLiteral(" s");

QString fieldStyle() {
  return Theme::styleSheet(
    u"QLineEdit, QSpinBox, QComboBox { background-color: @control; color: white; border: 1px solid @border;"
    " border-radius: 6px; padding: 5px 10px; }"
    "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border-color: @accent; }"
    "QSpinBox { min-width: 70px; }"
    "QComboBox::drop-down { border: none; width: 26px; }"
    "QComboBox::down-arrow { image: url(:/icons/ExpandMore.svg); width: 18px; height: 18px; }"
    "QComboBox QAbstractItemView { background-color: @control; color: white; selection-background-color: @raised;"
    " selection-color: white; border: 1px solid @border; outline: 0; }");
}

}  // namespace

EngineChoicePanel::EngineChoicePanel(Kind kind, const QString& prefix, std::shared_ptr<SettingsNotifier> settings,
                                     std::shared_ptr<ServerHealthNotifier> health, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_settings(std::move(settings)), m_health(std::move(health)) {
  setObjectName(prefix + QStringLiteral("EnginePanel"));
  setStyleSheet(fieldStyle());
  const bool language = kind == Kind::language;
  const QString what = language ? QStringLiteral("Language Model Engine") : QStringLiteral("Embedding Model Engine");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_engine = new QComboBox(this);
  m_engine->setObjectName(prefix + QStringLiteral("Engine"));
  m_engine->setAccessibleName(what);
  m_engine->addItem(kThisComputer, false);
  m_engine->addItem(kInferenceServer, true);
  m_engine->setMinimumWidth(220);
  m_engine->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(m_engine, &QComboBox::activated, this, [this](int index) {
    EngineChoice c = current();
    c.useServer = m_engine->itemData(index).toBool();
    write(c);
  });
  m_state = new QLabel(this);
  m_state->setObjectName(prefix + QStringLiteral("EngineState"));
  m_state->setWordWrap(true);
  m_state->setTextFormat(Qt::PlainText);
  m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_state->setFont(Theme::textFont(12));
  auto* engineBox = new QWidget(this);
  auto* engineColumn = new QVBoxLayout(engineBox);
  engineColumn->setContentsMargins(0, 0, 0, 0);
  engineColumn->setSpacing(4);
  engineColumn->addWidget(m_engine);
  engineColumn->addWidget(m_state);
  // The label stays by the drop-down, not midway down the state line below it.
  column->addWidget(settingsRow(this, what, engineBox, nullptr, Qt::AlignTop));

  m_server = new QWidget(this);
  auto* server = new QVBoxLayout(m_server);
  server->setContentsMargins(0, 0, 0, 0);
  server->setSpacing(0);
  m_url = new QLineEdit(m_server);
  m_url->setObjectName(prefix + QStringLiteral("ServerUrl"));
  m_url->setAccessibleName(QStringLiteral("Server URL"));
  m_url->setPlaceholderText(QStringLiteral("http://gpu-box:8080/v1"));
  connect(m_url, &QLineEdit::editingFinished, this, [this] {
    EngineChoice c = current();
    c.baseUrl = m_url->text().trimmed();
    write(c);
  });
  server->addWidget(row(QStringLiteral("Server URL"), m_url));

  m_apiKey = new QLineEdit(m_server);
  m_apiKey->setObjectName(prefix + QStringLiteral("ServerApiKey"));
  m_apiKey->setAccessibleName(QStringLiteral("API Key"));
  m_apiKey->setEchoMode(QLineEdit::Password);
  // A typed key is taken once the field is left; the field is then emptied,
  // so that the key is on the screen only while it is typed.
  connect(m_apiKey, &QLineEdit::editingFinished, this, [this] {
    const QString typed = m_apiKey->text();
    if (typed.isEmpty()) return;
    m_apiKey->clear();
    EngineChoice c = current();
    c.sealedApiKey = typed;
    write(c);
  });
  server->addWidget(row(QStringLiteral("API Key (optional)"), m_apiKey));

  m_model = new QComboBox(m_server);
  m_model->setObjectName(prefix + QStringLiteral("ServerModel"));
  m_model->setAccessibleName(QStringLiteral("Server Model"));
  m_model->setEditable(true);
  m_model->setInsertPolicy(QComboBox::NoInsert);
  m_model->lineEdit()->setPlaceholderText(QStringLiteral("the server's model name"));
  auto takeModel = [this] {
    const QString name = m_model->currentText().trimmed();
    if (name == current().model) return;
    EngineChoice c = current();
    c.model = name;
    write(c);
  };
  // Stepping through the list with the keys changes the index without an
  // activation in an editable drop-down.
  connect(m_model, &QComboBox::currentIndexChanged, this, takeModel);
  connect(m_model->lineEdit(), &QLineEdit::editingFinished, this, takeModel);
  m_refreshModels = new IconButton(kRefreshIcon, QStringLiteral("Ask the server for its models"),
                                   prefix + QStringLiteral("ServerModelsRefresh"), m_server);
  m_refreshModels->setStyleSheet(Theme::styleSheet(u"QToolButton { color: @accent; }"));
  connect(m_refreshModels, &QToolButton::clicked, this, [this] { m_health->recheck(m_kind); });
  server->addWidget(row(QStringLiteral("Model"), m_model, m_refreshModels));

  m_requestTimeout =
      numberBox(prefix + QStringLiteral("RequestTimeout"), QStringLiteral("Request Timeout"), 3600, kSeconds);
  connect(m_requestTimeout, &QSpinBox::editingFinished, this, [this] {
    EngineChoice c = current();
    c.requestTimeoutSeconds = m_requestTimeout->value();
    write(c);
  });
  server->addWidget(row(QStringLiteral("Request Timeout"), m_requestTimeout));
  m_stallTimeout = numberBox(prefix + QStringLiteral("StallTimeout"), QStringLiteral("Stall Timeout"), 600, kSeconds);
  m_stallTimeout->setToolTip(QStringLiteral("How long the server may send no new piece"));
  connect(m_stallTimeout, &QSpinBox::editingFinished, this, [this] {
    EngineChoice c = current();
    c.stallTimeoutSeconds = m_stallTimeout->value();
    write(c);
  });
  server->addWidget(row(QStringLiteral("Stall Timeout"), m_stallTimeout));
  if (language) {
    m_parallel = numberBox(prefix + QStringLiteral("ParallelRequests"), QStringLiteral("Parallel Requests"), 64, {});
    connect(m_parallel, &QSpinBox::editingFinished, this, [this] {
      EngineChoice c = current();
      c.parallelRequests = m_parallel->value();
      write(c);
    });
    server->addWidget(row(QStringLiteral("Parallel Requests"), m_parallel));
  }
  column->addWidget(m_server);

  connect(m_settings.get(), &NotifierBase::changed, this, &EngineChoicePanel::refresh);
  connect(m_health.get(), &NotifierBase::changed, this, &EngineChoicePanel::refresh);
  refresh();
}

QWidget* EngineChoicePanel::row(const QString& label, QWidget* control, QWidget* trailing) {
  return settingsRow(this, label, control, trailing);
}

QSpinBox* EngineChoicePanel::numberBox(const QString& name, const QString& accessibleName, int maximum,
                                       const QString& suffix) {
  auto* box = new QSpinBox(m_server);
  box->setObjectName(name);
  box->setAccessibleName(accessibleName);
  box->setRange(1, maximum);
  box->setSuffix(suffix);
  box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  box->setMinimumWidth(120);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

EngineChoice EngineChoicePanel::current() const {
  const SettingsState& s = m_settings->state();
  return m_kind == Kind::language ? s.languageEngine : s.embeddingEngine;
}

void EngineChoicePanel::write(EngineChoice choice) {
  if (choice == current()) return;
  if (m_kind == Kind::language) m_settings->setLanguageEngine(std::move(choice));
  else m_settings->setEmbeddingEngine(std::move(choice));
}

void EngineChoicePanel::refresh() {
  const EngineChoice c = current();
  const EngineHealth& h = m_kind == Kind::language ? m_health->state().language : m_health->state().embedding;
  const QSignalBlocker blockers[] = {QSignalBlocker(m_engine), QSignalBlocker(m_model),
                                     QSignalBlocker(m_requestTimeout), QSignalBlocker(m_stallTimeout)};
  m_engine->setCurrentIndex(c.useServer ? 1 : 0);
  m_server->setVisible(c.useServer);
  if (!m_url->hasFocus()) m_url->setText(c.baseUrl);
  m_apiKey->setPlaceholderText(c.sealedApiKey.isEmpty() ? QStringLiteral("none")
                                                        : QStringLiteral("stored encrypted; type a new key to replace it"));
  if (!m_model->lineEdit()->hasFocus()) {
    QStringList offered = h.models;
    if (!c.model.isEmpty() && !offered.contains(c.model)) offered.prepend(c.model);
    QStringList shown;
    for (int i = 0; i < m_model->count(); ++i) shown << m_model->itemText(i);
    if (shown != offered) {
      m_model->clear();
      m_model->addItems(offered);
    }
    // An editable drop-down's text alone leaves its index where it was.
    m_model->setCurrentIndex(m_model->findText(c.model));
    m_model->setEditText(c.model);
  }
  m_requestTimeout->setValue(int(c.requestTimeoutSeconds));
  m_stallTimeout->setValue(int(c.stallTimeoutSeconds));
  if (m_parallel) {
    const QSignalBlocker blocker(m_parallel);
    m_parallel->setValue(int(c.parallelRequests));
  }
  m_model->lineEdit()->setPlaceholderText(h.listsNoModels() ? QStringLiteral("the server lists none: type the name")
                                                            : QStringLiteral("the server's model name"));
  m_state->setText(h.stateLine());
  QColor colour = Theme::muted;
  if (h.answer == EngineHealth::Answer::answers) colour = h.listsNoModels() ? Theme::warningText : Theme::greenAccent;
  if (h.answer == EngineHealth::Answer::fails) colour = Theme::redAccent;
  m_state->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

}  // namespace vantrell
