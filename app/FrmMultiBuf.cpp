/*
 * Builds the acquisition window from the layout table, turning twips into pixels, and wires its
 * buttons, up-downs and drain timer to the acquisition functions. Start sets up the card from the
 * rate text and starts the timer. Each tick drains ready blocks into the shared m_state, redraws
 * the chosen channel's wave, shows instant or average readouts and counts blocks. Stop halts card
 * and timer and enables Save, which writes a CSV to a path built from the program's folder. Every
 * handler runs inside guarded, which stops the timer and hands any std::exception to the fatal
 * handler.
 */
#include "FrmMultiBuf.h"
#include "FrmMultiBufLayout.h"

#include "acquisition/CardSetup.h"
#include "acquisition/Drain.h"
#include "acquisition/StartStop.h"
#include "display/NumberText.h"
#include "display/StatusText.h"
#include "display/UpDown.h"
#include "display/ViewControls.h"
#include "display/WavePlot.h"
#include "driver/AdDriver.h"
#include "export/CsvExport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

// The window's layout is kept in twips; 15 twips make one pixel at 96 dpi, and
// Qt scales pixels for high-DPI screens.
constexpr int kTwipsPerPixel = 15;

// Integer division truncates: Frame4's left of 45 twips becomes 3 pixels and its width of 2580
// becomes 172.
QRect twips(const ControlLayout& c) {
    return {c.left / kTwipsPerPixel, c.top / kTwipsPerPixel, c.width / kTwipsPerPixel,
            c.height / kTwipsPerPixel};
}

// Layout captions are stored as UTF-8 bytes.
QString caption(const ControlLayout& c) {
    return QString::fromUtf8(c.caption);
}

// The control where the layout table (FrmMultiBufLayout.h) puts it, named as it is there.
template <typename W> W* place(W* widget, const ControlLayout& c) {
    // The object name is the same string the layout table uses, so the window can be checked
    // against the table by name.
    widget->setObjectName(QString::fromLatin1(c.name));
    widget->setGeometry(twips(c));
    return widget;
}

QGroupBox* frame(QWidget* parent, const ControlLayout& c) {
    return place(new QGroupBox(caption(c), parent), c);
}

QLabel* label(QWidget* parent, const ControlLayout& c) {
    auto* l = place(new QLabel(caption(c), parent), c);
    // Labels also show the card's name and other driver text: never markup.
    l->setTextFormat(Qt::PlainText);
    // The stored sizes fit the captions in the original font; where this
    // platform's font is larger, grow rather than clip the caption.
    l->resize(l->size().expandedTo(l->sizeHint()));
    return l;
}

QLineEdit* textBox(QWidget* parent, const ControlLayout& c) {
    auto* box = place(new QLineEdit(caption(c), parent), c);
    // The stored heights are a text line and little more: no room for padding.
    box->setTextMargins(0, 0, 0, 0);
    return box;
}

QPushButton* button(QWidget* parent, const ControlLayout& c) {
    auto* b = place(new QPushButton(caption(c), parent), c);
    // Enter presses the focused button; no button is the window's default.
    b->setAutoDefault(true);
    b->setDefault(false);
    return b;
}

QRadioButton* option(QWidget* parent, const ControlLayout& c) {
    return place(new QRadioButton(caption(c), parent), c);
}

UpDown* upDown(QWidget* parent, const ControlLayout& c, int min, int max, int value,
               int increment) {
    auto* u = place(new UpDown(parent), c);
    u->setMin(min);
    u->setMax(max);
    u->setValue(value);
    u->setIncrement(increment);
    return u;
}

} // namespace

// The order matters: controls must exist before the tab order, the focus and Form_Load, which
// reads UpDownXNum and writes lblHardInfo.
FrmMultiBuf::FrmMultiBuf(AdDriver& driver, FatalHandler onFatal, QWidget* parent)
    : QWidget(parent), m_driver(driver), m_onFatal(std::move(onFatal)),
      m_saveFolder(QCoreApplication::applicationDirPath()) {
    setObjectName(QStringLiteral("FrmMultiBuf"));
    setWindowTitle(caption(kWindowLayout));
    // The stored sizes fit a font whose Chinese characters are 12 pixels wide.
    // Windows ships the first two; the last is Linux's usual Chinese font.
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("SimSun"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(12);
    setFont(font);
    // The window's 12705 by 8265 twips become 847 by 551 pixels.
    resize(twips(kWindowLayout).size());
    createControls();
    setTabOrder();
    cmdExit->setFocus();
    Form_Load();
}

// Each frame is created before its contents, because those controls take the frame as their
// parent.
void FrmMultiBuf::createControls() {
    Frame4 = frame(this, controlLayout("Frame4"));
    OptADValue_1 = option(Frame4, controlLayout("OptADValue_1"));
    OptADValue_0 = option(Frame4, controlLayout("OptADValue_0"));
    // The average readout is the one shown until the user picks the instant one.
    OptADValue_1->setChecked(true);
    TxtADResult = place(new QPlainTextEdit(Frame4), controlLayout("TxtADResult"));
    TxtADResult->setReadOnly(true);
    // Tab moves past the read-only list instead of being typed into it.
    TxtADResult->setTabChangesFocus(true);
    TxtADResult->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TxtADResult->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    Frame3 = frame(this, controlLayout("Frame3"));
    txtXNum = textBox(Frame3, controlLayout("txtXNum"));
    txtPicChn = textBox(Frame3, controlLayout("txtPicChn"));
    // Channels run from 0 to kSelectableChannels - 1, starting at 1, which matches txtPicChn's
    // initial "1".
    UpDownChn = upDown(Frame3, controlLayout("UpDownChn"), 0, kSelectableChannels - 1, 1, 1);
    // The X-axis point count runs from 10 to kRingPoints, starting at 200 with steps of 50, which
    // matches txtXNum's initial "200".
    UpDownXNum = upDown(Frame3, controlLayout("UpDownXNum"), 10, kRingPoints, 200, 50);
    Label4_2 = label(Frame3, controlLayout("Label4_2"));
    Label4_1 = label(Frame3, controlLayout("Label4_1"));

    Frame2 = frame(this, controlLayout("Frame2"));
    txtSampFreq = textBox(Frame2, controlLayout("txtSampFreq"));
    Label1_1 = label(Frame2, controlLayout("Label1_1"));

    Frame1 = frame(this, controlLayout("Frame1"));
    txtSaveNum = textBox(Frame1, controlLayout("txtSaveNum"));
    CmdSave = button(Frame1, controlLayout("CmdSave"));
    Label1_0 = label(Frame1, controlLayout("Label1_0"));

    // Strong focus puts the plot in the tab chain below.
    PicDraw = place(new WavePlot(this), controlLayout("PicDraw"));
    PicDraw->setFocusPolicy(Qt::StrongFocus);
    cmdStop = button(this, controlLayout("cmdStop"));
    cmdStart = button(this, controlLayout("cmdStart"));
    cmdExit = button(this, controlLayout("cmdExit"));

    TimerAD = new QTimer(this);
    TimerAD->setObjectName(QStringLiteral("TimerAD"));
    TimerAD->setInterval(kDrainInterval);
    // A precise timer keeps ticks near kDrainInterval instead of letting them be coalesced.
    TimerAD->setTimerType(Qt::PreciseTimer);

    lblHardInfo = label(this, controlLayout("lblHardInfo"));
    Label1_2 = label(this, controlLayout("Label1_2"));
    lblXnum = label(this, controlLayout("lblXnum"));
    LabCurChnADVal = label(this, controlLayout("LabCurChnADVal"));
    LabLowerLimit = label(this, controlLayout("LabLowerLimit"));
    LabUpperLimit = label(this, controlLayout("LabUpperLimit"));
    Label4_0 = label(this, controlLayout("Label4_0"));
    lblBlock = label(this, controlLayout("lblBlock"));

    // Stop and Save stay disabled until a start, and then a stop, enable them.
    cmdStop->setEnabled(false);
    CmdSave->setEnabled(false);

    connect(cmdExit, &QPushButton::clicked, this, &FrmMultiBuf::cmdExit_Click);
    connect(cmdStart, &QPushButton::clicked, this, &FrmMultiBuf::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &FrmMultiBuf::cmdStop_Click);
    connect(CmdSave, &QPushButton::clicked, this, &FrmMultiBuf::CmdSave_Click);
    // The timer is connected here but runs only between a successful start and a stop.
    connect(TimerAD, &QTimer::timeout, this, &FrmMultiBuf::TimerAD_Timer);
    connect(UpDownChn, &UpDown::Change, this, &FrmMultiBuf::UpDownChn_Change);
    connect(UpDownXNum, &UpDown::Change, this, &FrmMultiBuf::UpDownXNum_Change);
}

// The member's name hides QWidget's static setTabOrder, so the pair calls below are qualified.
// Fourteen widgets give thirteen links.
void FrmMultiBuf::setTabOrder() {
    const QWidget* const order[] = {cmdExit,    cmdStart,    cmdStop,      PicDraw,     CmdSave,
                                    txtSaveNum, txtSampFreq, txtPicChn,    UpDownChn,   txtXNum,
                                    UpDownXNum, TxtADResult, OptADValue_0, OptADValue_1};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(order[i]), const_cast<QWidget*>(order[i + 1]));
}

bool FrmMultiBuf::timerRunning() const {
    return TimerAD->isActive();
}

// Only exceptions derived from std::exception are caught; any others leave the handler.
template <typename F> void FrmMultiBuf::guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // Nothing may run on after a fatal error, not even the next tick while
        // the message is on screen.
        TimerAD->stop();
        m_onFatal(QString::fromUtf8(e.what()));
    }
}

void FrmMultiBuf::setCaption(QLabel* label, const QString& text) {
    // Labels grow to the right to fit a caption written at run time.
    label->setText(text);
    // adjustSize resizes the label to its new text, keeping its top-left corner.
    label->adjustSize();
}

void FrmMultiBuf::Form_Load() {
    guarded([&] {
        UpDownXNum->setMax(kRingPoints);
        // The card is loaded with the X-axis count the up-down starts at, 200.
        loadCard(m_driver, m_state, UpDownXNum->Value());
        // Each name byte is one character of its own.
        setCaption(lblHardInfo,
                   QString::fromLatin1(m_state.HardName.data(),
                                       static_cast<qsizetype>(m_state.HardName.size())));
    });
}

void FrmMultiBuf::Form_Unload() {
    guarded([&] { stopAcquisition(m_driver); });
}

void FrmMultiBuf::closeEvent(QCloseEvent* event) {
    Form_Unload();
    // The close is accepted even when stopping failed, because guarded has already reported the
    // error.
    event->accept();
}

void FrmMultiBuf::cmdExit_Click() {
    // close() sends a close event, so Form_Unload stops acquisition a second time.
    guarded([&] { stopAcquisition(m_driver); });
    close();
}

void FrmMultiBuf::cmdStart_Click() {
    guarded([&] {
        const StartResult result =
            startAcquisition(m_driver, m_state, txtSampFreq->text().toStdString());
        // On failure the timer and buttons stay as they were, and only the status label shows why.
        if (result.outcome != StartOutcome::Started) {
            setCaption(lblBlock, QString::fromStdString(startFailureText(result)));
            return;
        }
        // The X scale ends at XNum - 1, so 200 points span 0 to 199.
        PicDraw->setScale(m_state.XNum - 1, m_state.AdSpan);
        TimerAD->start();
        cmdStart->setEnabled(false);
        cmdStop->setEnabled(true);
        // Saving stays off while blocks are arriving.
        CmdSave->setEnabled(false);
        setCaption(LabUpperLimit, QStringLiteral("+5V"));
        setCaption(LabLowerLimit, QStringLiteral("-5V"));
    });
}

void FrmMultiBuf::cmdStop_Click() {
    guarded([&] {
        stopAcquisition(m_driver);
        TimerAD->stop();
        cmdStart->setEnabled(true);
        cmdStop->setEnabled(false);
        CmdSave->setEnabled(true);
    });
}

void FrmMultiBuf::TimerAD_Timer() {
    guarded([&] {
        // The wave is drawn for the channel that was current before the drain.
        const std::int16_t c = m_state.CurChn;
        const std::int16_t n = drainReadyBlocks(m_driver, m_state);
        // With no ready block, nothing is redrawn and the block count is unchanged.
        if (n == 0)
            return;
        DrawWave(*PicDraw, m_state, c);
        if (OptADValue_0->isChecked())
            ShowInstantValues();
        else
            ShowAverageValues();
        // BlockTotal grows across ticks by the number of blocks drained in each.
        m_state.BlockTotal += n;
        setCaption(lblBlock,
                   QString::fromStdString(blockStatusText(m_state.BlockTotal, m_state.DataPtr)));
    });
}

void FrmMultiBuf::ShowInstantValues() {
    // m_instant keeps the list and the label between ticks.
    instantReadout(m_state, m_instant);
    TxtADResult->setPlainText(QString::fromStdString(m_instant.list));
    setCaption(LabCurChnADVal, QString::fromStdString(m_instant.label));
}

void FrmMultiBuf::ShowAverageValues() {
    averageReadout(m_state, m_averageText);
    TxtADResult->setPlainText(QString::fromStdString(m_averageText));
}

void FrmMultiBuf::UpDownChn_Change() {
    guarded([&] {
        const int value = UpDownChn->Value();
        txtPicChn->setText(QString::fromStdString(SpacedNumText(value)));
        // The up-down's range keeps the value within int16.
        m_state.CurChn = static_cast<std::int16_t>(value);
    });
}

// The wave is redrawn at once from the data already in m_state, so a change takes effect while
// acquisition is stopped too. The step size is then recomputed from the new count.
void FrmMultiBuf::UpDownXNum_Change() {
    guarded([&] {
        const int value = UpDownXNum->Value();
        txtXNum->setText(QString::fromStdString(PlainNumText(value)));
        m_state.XNum = value;
        setCaption(lblXnum, QString::fromStdString(SpacedNumText(m_state.XNum)));
        PicDraw->Cls();
        PicDraw->setScale(m_state.XNum - 1, m_state.AdSpan);
        DrawWave(*PicDraw, m_state, m_state.CurChn);
        UpDownXNum->setIncrement(xNumIncrement(value));
    });
}

void FrmMultiBuf::CmdSave_Click() {
    guarded([&] {
        // The button is off while the file is written. If saveDataCsv throws, guarded skips the
        // line that enables it again.
        CmdSave->setEnabled(false);
        const SaveResult result =
            saveDataCsv(m_state, txtSaveNum->text().toStdString(), dataCsvPath(m_saveFolder));
        setCaption(lblBlock, QString::fromStdString(saveStatusText(result.ok)));
        CmdSave->setEnabled(true);
    });
}
