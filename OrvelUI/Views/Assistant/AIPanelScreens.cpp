/*
 * Supplies the panel's full-page screens: a general one with a centred message and an optional
 * button, and the consent page with its wording. The builders return a widget owned by the panel
 * and leave placing it to the caller. Agreeing on the consent page goes straight to the
 * controller, which records nothing here.
 */
#include "OrvelUI/Views/Assistant/AIPanelView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

// Quotes the label of the "Allow sending sample rows" switch in the header's settings menu, so a
// change to that label has to be made here as well.
QString AIPanelView::consentText() {
  return L("The assistant sends your messages to the agent service, together with what it needs to answer: "
           "table and column names of this connection, the results of the statements it runs, the text of your "
           "open editor tabs, your query history and the actions you take in this window. Your messages and the "
           "schema names are also sent to be turned into search embeddings. Rows of sample data are sent only "
           "while \"Allow sending sample rows\" is on. Every statement that changes data asks you first.");
}

QString AIPanelView::productionWarning() {
  return L("This is a production connection: results of the statements the assistant runs on it go to the "
           "agent service.");
}

QWidget* AIPanelView::makeMessageScreen(const QString& text, const QString& button, const char* buttonName,
                                        std::function<void()> action) {
  auto* screen = new QWidget(this);
  auto* layout = new QVBoxLayout(screen);
  auto* label = new QLabel(text, screen);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  layout->addStretch();
  layout->addWidget(label);
  // An empty action means a screen with text only; button and buttonName are then not used.
  if (action) {
    auto* push = new QPushButton(button, screen);
    push->setObjectName(buttonName);
    push->setAutoDefault(false);
    // The connection keeps its own copy of action, so it outlives this call; with the panel as
    // context it ends when the panel is destroyed.
    connect(push, &QPushButton::clicked, this, action);
    layout->addWidget(push, 0, Qt::AlignCenter);
  }
  layout->addStretch();
  return screen;
}

QWidget* AIPanelView::makeConsentScreen() {
  auto* screen = new QWidget(this);
  screen->setObjectName("aiConsentCard");
  auto* layout = new QVBoxLayout(screen);
  auto* title = new QLabel(L("Before you start"), screen);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* text = new QLabel(consentText(), screen);
  text->setObjectName("aiConsentText");
  text->setWordWrap(true);
  // Kept in a member so that the panel can reach it after the screen is built; nothing here checks
  // whether the connection is a production one.
  productionNote_ = new QLabel(L("This is a production connection — review every statement carefully.") + ' ' +
                                   productionWarning(),
                               screen);
  productionNote_->setObjectName("aiProductionWarning");
  productionNote_->setWordWrap(true);
  auto* agree = new QPushButton(L("I understand — enable AI"), screen);
  agree->setObjectName("aiGiveConsent");
  agree->setAutoDefault(false);
  connect(agree, &QPushButton::clicked, this, [this] { controller_->giveConsentAndEnable(); });
  layout->addStretch();
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(productionNote_);
  layout->addWidget(agree, 0, Qt::AlignCenter);
  layout->addStretch();
  return screen;
}

}  // namespace orvel
