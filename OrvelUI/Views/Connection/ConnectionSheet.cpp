#include "OrvelUI/Views/Connection/ConnectionSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "OrvelUI/Views/Common/FileDialogs.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ScreenFit.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The symbol of an engine's family in the engine list: SQL servers, the SQLite file, the
// document, search and vector stores, and the key-value store.
QString engineSymbol(DriverID driver) {
  switch (driver) {
    case DriverID::sqlite: return QStringLiteral("externaldrive");
    case DriverID::postgres:
    case DriverID::mysql:
    case DriverID::sqlserver: return QStringLiteral("cylinder.split.1x2");
    case DriverID::redis: return QStringLiteral("memorychip");
    case DriverID::dynamodb:
    case DriverID::mongodb: return QStringLiteral("curlybraces.square");
    case DriverID::qdrant: return QStringLiteral("point.3.filled.connected.trianglepath.dotted");
    case DriverID::elasticsearch: return QStringLiteral("magnifyingglass");
  }
  return QStringLiteral("cylinder.split.1x2");
}
std::string s(const QLineEdit* field) { return field->text().toStdString(); }

QString stepTitle(ConnectionTestReport::Step step) {
  switch (step) {
    case ConnectionTestReport::Step::tunnel: return L("SSH tunnel");
    case ConnectionTestReport::Step::connect: return L("Connect");
    case ConnectionTestReport::Step::ping: return L("Ping");
  }
  return {};
}

QString environmentTitle(const std::string& raw) {
  if (raw.empty()) return L("None");
  if (raw == "development") return L("Development");
  if (raw == "staging") return L("Staging");
  if (raw == "production") return L("Production");
  return q(raw);
}

QString tlsTitle(TLSMode mode) {
  switch (mode) {
    case TLSMode::disable: return L("Disable");
    case TLSMode::prefer: return L("Prefer");
    case TLSMode::require: return L("Require");
    case TLSMode::verifyCA: return L("Verify CA");
    case TLSMode::verifyFull: return L("Verify Full");
  }
  return {};
}

}  // namespace

ConnectionSheet::ConnectionSheet(std::optional<ConnectionProfile> profile, std::vector<DriverID> availableDrivers,
                                 std::int64_t nextSortOrder, Test onTest, Save onSave, QWidget* parent)
    : QDialog(parent),
      state_(std::move(profile), std::move(availableDrivers), nextSortOrder),
      onTest_(std::move(onTest)),
      onSave_(std::move(onSave)) {
  setObjectName("connectionSheet");
  setWindowTitle(state_.isEditing() ? L("Edit Connection") : L("New Connection"));
  // Within the screen: the form scrolls, and the buttons under it stay in reach.
  fitWithinScreen(*this, QSize(560, 680));
  auto* layout = new QVBoxLayout(this);
  steps_ = new QStackedWidget(this);
  layout->addWidget(steps_, 1);
  buildEngineStep();
  buildFormStep();

  // The test's result sits under the form, outside its scrolling, so that it is in sight
  // as soon as Test is pressed; the failure wraps and can be selected and copied.
  report_ = new QListWidget(this);
  report_->setObjectName("testReport");
  report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  report_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  report_->setTextElideMode(Qt::ElideNone);
  report_->setFrameShape(QFrame::NoFrame);
  report_->setSelectionMode(QAbstractItemView::NoSelection);
  report_->setFocusPolicy(Qt::NoFocus);
  report_->hide();
  layout->addWidget(report_);
  reportError_ = new QLabel(this);
  reportError_->setObjectName("testReportError");
  reportError_->setWordWrap(true);
  reportError_->setTextFormat(Qt::PlainText);
  reportError_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  reportError_->setStyleSheet(QStringLiteral("color: #d33;"));
  reportError_->hide();
  layout->addWidget(reportError_);

  error_ = new QLabel(this);
  error_->setObjectName("sheetError");
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  error_->setStyleSheet(QStringLiteral("color: #d33;"));
  error_->hide();
  layout->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  back_ = new QPushButton(L("Back"), this);
  back_->setObjectName("sheetBack");
  test_ = new QPushButton(L("Test"), this);
  test_->setObjectName("sheetTest");
  cancel_ = new QPushButton(L("Cancel"), this);
  cancel_->setObjectName("sheetCancel");
  save_ = new QPushButton(L("Save"), this);
  save_->setObjectName("sheetSave");
  save_->setDefault(true);
  buttons->addWidget(back_);
  buttons->addWidget(test_);
  buttons->addStretch();
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  layout->addLayout(buttons);
  connect(back_, &QPushButton::clicked, this, [this] {
    readForm();
    state_.backToEngines();
    steps_->setCurrentIndex(0);
    report_->hide();
    reportError_->hide();
    updateRows();
  });
  connect(test_, &QPushButton::clicked, this, [this] { runTest(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });

  if (state_.step() == ConnectionSheetState::Step::form) showForm();
  updateRows();
}

ConnectionSheet::~ConnectionSheet() { *alive_ = false; }

void ConnectionSheet::buildEngineStep() {
  auto* page = new QWidget(steps_);
  auto* layout = new QVBoxLayout(page);
  auto* heading = new QLabel(L("Choose the kind of database"), page);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  engines_ = new QListWidget(page);
  engines_->setObjectName("engineList");
  for (auto driver : state_.drivers()) {
    auto* item = new QListWidgetItem(themeSymbol(engineSymbol(driver)), q(ConnectionSheetState::engineTitle(driver)),
                                     engines_);
    item->setData(Qt::UserRole, q(std::string(rawValue(driver))));
    item->setData(Qt::UserRole + 1, engineSymbol(driver));
  }
  if (engines_->count() > 0) engines_->setCurrentRow(0);
  layout->addWidget(engines_, 1);
  auto* next = new QPushButton(L("Continue"), page);
  next->setObjectName("engineContinue");
  layout->addWidget(next, 0, Qt::AlignRight);
  auto choose = [this] {
    auto* item = engines_->currentItem();
    if (!item) return;
    auto driver = fromRawValue<DriverID>(item->data(Qt::UserRole).toString().toStdString());
    if (!driver) return;
    readForm();
    state_.chooseEngine(*driver);
    showForm();
  };
  connect(engines_, &QListWidget::itemActivated, this, choose);
  connect(next, &QPushButton::clicked, this, choose);
  // Return on the list chooses the engine and stops there: passed on, it would press the
  // form's Save, which the choice has just shown.
  engines_->installEventFilter(this);
  steps_->addWidget(page);
}

QLineEdit* ConnectionSheet::line(const char* name, QFormLayout* form, const QString& label, bool secret) {
  auto* field = new QLineEdit(this);
  field->setObjectName(QString::fromLatin1(name));
  if (secret) field->setEchoMode(QLineEdit::Password);
  if (form) form->addRow(label, field);
  return field;
}

// A path field with a button that picks the file (or names a new one).
void ConnectionSheet::nameFileField(QLineEdit* field, const QString& name) {
  field->setAccessibleName(name);
  if (auto* browse = findChild<QPushButton*>(field->objectName() + QStringLiteral("Browse")))
    browse->setAccessibleName(L("Choose %@", name));
}

QWidget* ConnectionSheet::withBrowse(QLineEdit* field, bool saving) {
  auto* row = new QWidget(this);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(field, 1);
  auto* browse = new QPushButton(L("Choose\xE2\x80\xA6"), row);
  browse->setObjectName(field->objectName() + QStringLiteral("Browse"));
  layout->addWidget(browse);
  browse->setProperty("saving", saving);
  connect(browse, &QPushButton::clicked, this, [this, field, browse] {
    bool saving = browse->property("saving").toBool();
    QFileDialog panel(this, saving ? L("New SQLite File") : L("Choose File"));
    prepareFileDialog(panel);
    panel.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    panel.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!field->text().isEmpty()) panel.selectFile(field->text());
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    rememberFileDialogChoice(panel.selectedFiles().first());
    field->setText(panel.selectedFiles().first());
  });
  return row;
}

void ConnectionSheet::buildFormStep() {
  auto* scroll = new QScrollArea(steps_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* layout = new QVBoxLayout(page);
  formTitle_ = new QLabel(page);
  formTitle_->setObjectName("formTitle");
  QFont bold = formTitle_->font();
  bold.setBold(true);
  formTitle_->setFont(bold);
  layout->addWidget(formTitle_);

  general_ = new QFormLayout;
  name_ = line("name", general_, L("Name"));
  group_ = line("group", general_, L("Group"));
  environment_ = new QComboBox(page);
  environment_->setObjectName("environment");
  for (const char* raw : ConnectionSheetState::environments) environment_->addItem(environmentTitle(raw), QString::fromLatin1(raw));
  general_->addRow(L("Environment"), environment_);
  file_ = line("filePath", nullptr, {});
  fileRow_ = withBrowse(file_, false);
  general_->addRow(L("File"), fileRow_);
  createFile_ = new QCheckBox(L("Create New File"), page);
  createFile_->setObjectName("createFile");
  general_->addRow(QString(), createFile_);
  layout->addLayout(general_);

  serverBox_ = new QGroupBox(L("Server"), page);
  server_ = new QFormLayout(serverBox_);
  mongoURI_ = line("mongoURI", nullptr, {});
  mongoURIRow_ = new QWidget(this);
  {
    auto* row = new QHBoxLayout(mongoURIRow_);
    row->setContentsMargins(0, 0, 0, 0);
    mongoURI_->setPlaceholderText(QStringLiteral("mongodb://user:password@host:27017/database"));
    mongoURI_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    row->addWidget(mongoURI_, 1);
    auto* apply = new QPushButton(L("Fill In"), mongoURIRow_);
    apply->setObjectName("mongoURIApply");
    row->addWidget(apply);
    connect(apply, &QPushButton::clicked, this, [this] {
      readForm();
      if (auto problem = state_.applyMongoURI()) return showError(q(*problem));
      showError({});
      writeForm();
    });
  }
  server_->addRow(L("Connection String"), mongoURIRow_);
  host_ = line("host", server_, L("Host"));
  port_ = line("port", server_, L("Port"));
  user_ = line("username", server_, L("User"));
  password_ = line("password", server_, L("Password"), true);
  database_ = line("database", server_, L("Database"));
  mongoHosts_ = line("mongoAdditionalHosts", server_, L("More Hosts"));
  mongoHosts_->setPlaceholderText(QStringLiteral("host2:27017, host3:27017"));
  mongoReplicaSet_ = line("mongoReplicaSet", server_, L("Replica Set"));
  // The user may be stored in another database than the one browsed ("admin", as a rule).
  mongoAuthSource_ = line("mongoAuthSource", server_, L("Auth Database"));
  mongoAuthSource_->setPlaceholderText(L("the database above"));
  mongoAuthSource_->setToolTip(L("The database the user is stored in, when not the database browsed"));
  esAPIKeyEnabled_ = new QCheckBox(L("Use an API key"), serverBox_);
  esAPIKeyEnabled_->setObjectName("esAPIKeyEnabled");
  server_->addRow(QString(), esAPIKeyEnabled_);
  esAPIKey_ = line("esAPIKey", server_, L("API Key"), true);
  layout->addWidget(serverBox_);

  tlsBox_ = new QGroupBox(L("TLS"), page);
  tls_ = new QFormLayout(tlsBox_);
  tlsMode_ = new QComboBox(tlsBox_);
  tlsMode_->setObjectName("tlsMode");
  tls_->addRow(L("Mode"), tlsMode_);
  ca_ = line("caCertPath", nullptr, {});
  caRow_ = withBrowse(ca_, false);
  tls_->addRow(L("CA Certificate"), caRow_);
  clientCert_ = line("clientCertPath", nullptr, {});
  clientCertRow_ = withBrowse(clientCert_, false);
  tls_->addRow(L("Client Certificate"), clientCertRow_);
  clientKey_ = line("clientKeyPath", nullptr, {});
  clientKeyRow_ = withBrowse(clientKey_, false);
  tls_->addRow(L("Client Key"), clientKeyRow_);
  // The path fields sit in rows with their Choose button, so the form's labels do not name
  // them for screen readers: they are named here.
  nameFileField(file_, L("File"));
  nameFileField(ca_, L("CA Certificate"));
  nameFileField(clientCert_, L("Client Certificate"));
  nameFileField(clientKey_, L("Client Key"));
  layout->addWidget(tlsBox_);

  sshBox_ = new QGroupBox(L("SSH Tunnel"), page);
  sshBox_->setObjectName("sshEnabled");
  sshBox_->setCheckable(true);
  sshBox_->setChecked(false);
  sshForm_ = new QFormLayout(sshBox_);
  sshHost_ = line("sshHost", sshForm_, L("SSH Host"));
  sshPort_ = line("sshPort", sshForm_, L("SSH Port"));
  sshPort_->setPlaceholderText(QStringLiteral("22"));
  sshUser_ = line("sshUsername", sshForm_, L("SSH User"));
  sshAuth_ = new QComboBox(sshBox_);
  sshAuth_->setObjectName("sshAuth");
  sshAuth_->addItem(L("Password"));
  sshAuth_->addItem(L("Private Key"));
  sshForm_->addRow(L("Authentication"), sshAuth_);
  sshPassword_ = line("sshPassword", sshForm_, L("SSH Password"), true);
  sshKey_ = line("sshKeyPath", nullptr, {});
  sshKeyRow_ = withBrowse(sshKey_, false);
  sshForm_->addRow(L("Private Key"), sshKeyRow_);
  nameFileField(sshKey_, L("Private Key"));
  sshPassphrase_ = line("sshPassphrase", sshForm_, L("Passphrase"), true);
  layout->addWidget(sshBox_);

  layout->addStretch();

  connect(sshAuth_, &QComboBox::currentIndexChanged, this, [this] { updateRows(); });
  connect(esAPIKeyEnabled_, &QCheckBox::toggled, this, [this] { updateRows(); });
  connect(tlsMode_, &QComboBox::currentIndexChanged, this, [this] { updateRows(); });
  connect(createFile_, &QCheckBox::toggled, this, [this](bool on) {
    // A new file is named in a save panel; an existing one in an open panel.
    if (auto* browse = fileRow_->findChild<QPushButton*>()) browse->setProperty("saving", on);
  });
  scroll->setWidget(page);
  steps_->addWidget(scroll);
}

bool ConnectionSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == engines_ && event->type() == QEvent::KeyPress) {
    auto key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (auto* item = engines_->currentItem()) Q_EMIT engines_->itemActivated(item);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ConnectionSheet::showForm() {
  writeForm();
  steps_->setCurrentIndex(1);
  updateRows();
  // Typing goes on in the form's first field.
  name_->setFocus(Qt::OtherFocusReason);
}

// The rows the engine takes, its labels and its port, and the sheet's buttons.
void ConnectionSheet::updateRows() {
  bool onForm = steps_->currentIndex() == 1;
  back_->setVisible(onForm && !state_.isEditing());
  test_->setVisible(onForm);
  save_->setVisible(onForm);
  if (!onForm) return;
  auto f = state_.fields();
  formTitle_->setText(q(ConnectionSheetState::engineTitle(state_.form.driver)));
  general_->setRowVisible(fileRow_, f.file);
  general_->setRowVisible(createFile_, f.file);
  serverBox_->setVisible(f.server);
  server_->setRowVisible(mongoURIRow_, f.mongo);
  server_->setRowVisible(mongoHosts_, f.mongo);
  server_->setRowVisible(mongoReplicaSet_, f.mongo);
  server_->setRowVisible(mongoAuthSource_, f.mongo);
  server_->setRowVisible(user_, f.username);
  server_->setRowVisible(password_, f.password);
  server_->setRowVisible(database_, f.database);
  server_->setRowVisible(esAPIKeyEnabled_, f.elasticsearchAPIKey);
  server_->setRowVisible(esAPIKey_, f.elasticsearchAPIKey && esAPIKeyEnabled_->isChecked());
  if (auto* label = qobject_cast<QLabel*>(server_->labelForField(host_))) label->setText(L(f.hostLabel.c_str()));
  if (auto* label = qobject_cast<QLabel*>(server_->labelForField(user_))) label->setText(L(f.usernameLabel.c_str()));
  if (auto* label = qobject_cast<QLabel*>(server_->labelForField(password_)))
    label->setText(L(f.passwordLabel.c_str()));
  if (auto* label = qobject_cast<QLabel*>(server_->labelForField(database_)))
    label->setText(L(f.databaseLabel.c_str()));
  port_->setPlaceholderText(f.defaultPort > 0 ? QString::number(f.defaultPort) : QString());
  host_->setPlaceholderText(state_.form.driver == DriverID::dynamodb ? L("AWS (leave blank)") : QStringLiteral("localhost"));

  tlsBox_->setVisible(f.tls);
  bool tlsOn = tlsMode_->currentData().toString() != QStringLiteral("disable");
  tls_->setRowVisible(caRow_, f.tlsCA && tlsOn);
  tls_->setRowVisible(clientCertRow_, f.tlsClientCertificate && tlsOn);
  tls_->setRowVisible(clientKeyRow_, f.tlsClientCertificate && tlsOn);

  sshBox_->setVisible(f.ssh);
  bool key = sshAuth_->currentIndex() == 1;
  sshForm_->setRowVisible(sshPassword_, !key);
  sshForm_->setRowVisible(sshKeyRow_, key);
  sshForm_->setRowVisible(sshPassphrase_, key);

  // A stored secret is never shown: its blank field keeps it.
  QString keep = state_.isEditing() ? L(ConnectionSheetState::keepStoredPlaceholder) : QString();
  for (auto* secret : {password_, sshPassword_, sshPassphrase_, esAPIKey_}) secret->setPlaceholderText(keep);
}

void ConnectionSheet::writeForm() {
  const auto& form = state_.form;
  auto f = state_.fields();
  name_->setText(q(form.name));
  group_->setText(q(form.groupName));
  int env = environment_->findData(q(form.environment));
  if (env < 0) {
    environment_->addItem(environmentTitle(form.environment), q(form.environment));
    env = environment_->count() - 1;
  }
  environment_->setCurrentIndex(env);
  file_->setText(q(form.filePath));
  createFile_->setChecked(form.createFile);
  host_->setText(q(form.host));
  port_->setText(q(form.port));
  user_->setText(q(form.username));
  password_->setText(q(form.password));
  database_->setText(q(form.database));
  {
    QSignalBlocker block(tlsMode_);
    tlsMode_->clear();
    auto all = allCases<TLSMode>();
    std::vector<TLSMode> modes = f.tlsModes ? std::vector<TLSMode>(all.begin(), all.end())
                                            : std::vector<TLSMode>{TLSMode::disable, TLSMode::require};
    for (auto mode : modes) tlsMode_->addItem(tlsTitle(mode), q(std::string(rawValue(mode))));
    int index = tlsMode_->findData(q(std::string(rawValue(form.tlsMode))));
    // A simple on/off engine reads every mode but disable as on.
    if (index < 0) index = tlsMode_->findData(form.tlsMode == TLSMode::disable ? "disable" : "require");
    tlsMode_->setCurrentIndex(std::max(index, 0));
  }
  ca_->setText(q(form.caCertPath));
  clientCert_->setText(q(form.clientCertPath));
  clientKey_->setText(q(form.clientKeyPath));
  sshBox_->setChecked(form.sshEnabled);
  sshHost_->setText(q(form.sshHost));
  sshPort_->setText(q(form.sshPort));
  sshUser_->setText(q(form.sshUsername));
  sshAuth_->setCurrentIndex(form.sshUseKey ? 1 : 0);
  sshPassword_->setText(q(form.sshPassword));
  sshKey_->setText(q(form.sshKeyPath));
  sshPassphrase_->setText(q(form.sshPassphrase));
  mongoURI_->setText(q(form.mongoURI));
  mongoHosts_->setText(q(form.mongoAdditionalHosts));
  mongoReplicaSet_->setText(q(form.mongoReplicaSet));
  mongoAuthSource_->setText(q(form.mongoAuthSource));
  esAPIKeyEnabled_->setChecked(form.elasticsearchAPIKeyEnabled);
  esAPIKey_->setText(q(form.elasticsearchAPIKey));
}

void ConnectionSheet::readForm() {
  if (steps_->currentIndex() != 1) return;
  auto& form = state_.form;
  form.name = s(name_);
  form.groupName = s(group_);
  form.environment = environment_->currentData().toString().toStdString();
  form.filePath = s(file_);
  form.createFile = createFile_->isChecked();
  form.host = s(host_);
  form.port = s(port_);
  form.username = s(user_);
  form.password = s(password_);
  form.database = s(database_);
  if (auto mode = fromRawValue<TLSMode>(tlsMode_->currentData().toString().toStdString())) form.tlsMode = *mode;
  form.caCertPath = s(ca_);
  form.clientCertPath = s(clientCert_);
  form.clientKeyPath = s(clientKey_);
  form.sshEnabled = sshBox_->isChecked();
  form.sshHost = s(sshHost_);
  form.sshPort = s(sshPort_);
  form.sshUsername = s(sshUser_);
  form.sshUseKey = sshAuth_->currentIndex() == 1;
  form.sshPassword = s(sshPassword_);
  form.sshKeyPath = s(sshKey_);
  form.sshPassphrase = s(sshPassphrase_);
  form.mongoURI = s(mongoURI_);
  form.mongoAdditionalHosts = s(mongoHosts_);
  form.mongoReplicaSet = s(mongoReplicaSet_);
  form.mongoAuthSource = s(mongoAuthSource_);
  form.elasticsearchAPIKeyEnabled = esAPIKeyEnabled_->isChecked();
  form.elasticsearchAPIKey = s(esAPIKey_);
}

void ConnectionSheet::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

void ConnectionSheet::runTest() {
  readForm();
  if (auto problem = state_.validate()) return showError(q(*problem));
  showError({});
  testState_ = TestState::testing;
  lastReport_.reset();
  report_->clear();
  report_->addItem(L("Testing\xE2\x80\xA6"));
  reportError_->clear();
  reportError_->hide();
  fitReport();
  report_->show();
  // A disabled button hands the focus on to the next one, Cancel, which then takes Return
  // and would throw the form away: Save, the sheet's default, takes it instead.
  if (test_->hasFocus()) save_->setFocus(Qt::OtherFocusReason);
  test_->setEnabled(false);
  int generation = ++testGeneration_;
  std::weak_ptr<bool> alive = alive_;
  onTest_(state_.profile(), state_.secrets(), [this, alive, generation](ConnectionTestReport report) {
    // The sheet may have closed while the test ran: then the result goes nowhere.
    auto living = alive.lock();
    if (!living || !*living || generation != testGeneration_) return;
    showReport(report);
  });
}

void ConnectionSheet::showReport(const ConnectionTestReport& report) {
  testState_ = TestState::done;
  lastReport_ = report;
  test_->setEnabled(true);
  report_->clear();
  for (const auto& step : report.steps) {
    QString mark = step.passed ? QString::fromUtf8("\xE2\x9C\x93") : QString::fromUtf8("\xE2\x9C\x97");
    auto* item = new QListWidgetItem(mark + QStringLiteral(" ") + stepTitle(step.step) + QString::fromUtf8(" \xE2\x80\x94 ") +
                                         QString::number(std::round(step.seconds * 1000)) + QStringLiteral(" ms"),
                                     report_);
    item->setData(Qt::UserRole, step.passed);
  }
  if (report.errorMessage) {
    reportError_->setText(q(*report.errorMessage));
    reportError_->show();
  } else {
    new QListWidgetItem(L("Connection succeeded"), report_);
    reportError_->hide();
  }
  fitReport();
}

// The list shows every row without scrolling.
void ConnectionSheet::fitReport() {
  int height = 2 * report_->frameWidth();
  for (int row = 0; row < report_->count(); ++row) height += report_->sizeHintForRow(row);
  report_->setFixedHeight(height);
}

void ConnectionSheet::save() {
  readForm();
  if (auto problem = state_.validate()) return showError(q(*problem));
  if (auto problem = state_.createFileIfAsked()) return showError(q(*problem));
  showError({});
  save_->setEnabled(false);
  std::weak_ptr<bool> alive = alive_;
  onSave_(state_.profile(), state_.secrets(), [this, alive](std::optional<std::string> failure) {
    auto living = alive.lock();
    if (!living || !*living) return;
    save_->setEnabled(true);
    // A failure keeps the sheet and everything typed in it.
    if (failure) return showError(q(*failure));
    accept();
  });
}

}  // namespace orvel
