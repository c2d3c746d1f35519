/*
 * Builds the firmware update window, checks a chosen file against the camera and writes the
 * accepted file to it step by step. Control runs from SetFileName to OnCheckFirmwareFile, whose
 * answer stores the header and image bytes and sets programmingEnabled, without which
 * OnUpdateFirmware does nothing. OnUpdateFirmware copies what the upload needs into an SRun and
 * hands it to the camera's worker, where RunSequence walks a table of register and memory steps.
 * The dialog's members belong to the GUI thread; the running sequence reaches them only through
 * the queued reports of SRun. Both the check and the upload return at once when there is no camera
 * handle.
 */
#include "CFirmwareUpdateDlg.h"

#include "CCameraWorker.h"

#include "CFileChooser.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QDialogButtonBox>

#include <cstring>
#include <memory>
#include <vector>

namespace ovra {

namespace {

// Timeouts hold for one camera call, not for a whole step. With the default five tries a register
// write to a Gev camera can therefore wait 5 x 10.0 before its step fails.
constexpr double kRegisterWriteTimeout = 10.0;
constexpr double kRegisterReadTimeout = 3.0;
// Applies to the write and to the read-back of a chunk separately.
constexpr double kChunkTimeout = 0.2;
constexpr double kUpdateHeartbeat = 10.0;
// Must equal the number of entries in the steps table of RunSequence: it sets the share of
// progress per step and picks out the last entry.
constexpr int kSteps = 13;

// Compares with the same numbers that SFirmwareTarget uses in the file check. A device that is
// neither Gev nor U3v fails both tests, and the register and memory helpers then return false
// without a camera call.
bool IsGev(const IDevice& camera)
{
    return int(camera.GetDeviceType()) == SFirmwareTarget::Gev;
}
bool IsU3v(const IDevice& camera)
{
    return int(camera.GetDeviceType()) == SFirmwareTarget::U3v;
}

// Sets the process-wide heartbeat time for the update and puts the old one
// back on every way out.
class CHeartbeatScope
{
public:
    // The old time is read in the initializer list, before the body changes it. For other cameras
    // nothing is set, and the destructor leaves the time alone too.
    CHeartbeatScope(const TInterfaceBase<ICameraAPIInterface, void*>& api, bool gev)
        : m_api(api), m_saved(api.GetHeartbeatTime()), m_gev(gev)
    {
        if (m_gev)
            m_api.SetHeartbeatTime(kUpdateHeartbeat);
    }
    ~CHeartbeatScope()
    {
        if (m_gev)
            m_api.SetHeartbeatTime(m_saved);
    }
    // A copy would run the destructor twice, and the first one gone would put the old time back
    // while the update still needs the longer one.
    CHeartbeatScope(const CHeartbeatScope&) = delete;
    CHeartbeatScope& operator=(const CHeartbeatScope&) = delete;

private:
    // An own copy of the interface, so the time can be put back even when DisconnectModel has
    // replaced the dialog's cameraApi meanwhile.
    TInterfaceBase<ICameraAPIInterface, void*> m_api;
    double m_saved;
    bool m_gev;
};

} // namespace

// Every widget gets the dialog as its parent, directly or through the layout, so Qt deletes them
// with it and nothing here is freed by hand.
void Ui_ui_CFirmwareUpdateDlg::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("ui_CFirmwareUpdateDlg"));
    dialog->resize(675, 561);
    dialog->setFont(QFont(QStringLiteral("Arial"), 10));
    dialog->setWindowTitle(QCoreApplication::translate("ui_CFirmwareUpdateDlg", "Firmware Update Dialog"));
    verticalLayout = new QVBoxLayout(dialog);
    auto* fileRow = new QHBoxLayout;
    m_fileNameLabel = new QLabel(QCoreApplication::translate("ui_CFirmwareUpdateDlg", "File name"), dialog);
    m_fileNameLabel->setObjectName(QStringLiteral("m_fileNameLabel"));
    m_fileNameEdit = new QLineEdit(dialog);
    m_fileNameEdit->setObjectName(QStringLiteral("m_fileNameEdit"));
    // The path can't be typed: it comes in through SetFileName, which also withdraws the pass of
    // the previous file.
    m_fileNameEdit->setReadOnly(true);
    m_browseButton = new QPushButton(QCoreApplication::translate("ui_CFirmwareUpdateDlg", "Browse..."), dialog);
    m_browseButton->setObjectName(QStringLiteral("m_browseButton"));
    fileRow->addWidget(m_fileNameLabel);
    fileRow->addWidget(m_fileNameEdit);
    fileRow->addWidget(m_browseButton);
    verticalLayout->addLayout(fileRow);
    auto* uploadRow = new QHBoxLayout;
    m_updateFirmwareButton = new QPushButton(
        QCoreApplication::translate("ui_CFirmwareUpdateDlg", "Upload new firmware to device"), dialog);
    m_updateFirmwareButton->setObjectName(QStringLiteral("m_updateFirmwareButton"));
    uploadRow->addWidget(m_updateFirmwareButton);
    verticalLayout->addLayout(uploadRow);
    label_4 = new QLabel(QCoreApplication::translate("ui_CFirmwareUpdateDlg", "Status"), dialog);
    label_4->setObjectName(QStringLiteral("label_4"));
    verticalLayout->addWidget(label_4);
    m_statusBox = new QTextEdit(dialog);
    m_statusBox->setObjectName(QStringLiteral("m_statusBox"));
    m_statusBox->setReadOnly(true);
    m_statusBox->setAcceptRichText(false);
    verticalLayout->addWidget(m_statusBox);
    m_fwUpdateProgress = new QLabel(QCoreApplication::translate("ui_CFirmwareUpdateDlg", "Progress:"), dialog);
    m_fwUpdateProgress->setObjectName(QStringLiteral("m_fwUpdateProgress"));
    // Keeps Qt from guessing the format of the label's text and rendering it as markup.
    m_fwUpdateProgress->setTextFormat(Qt::PlainText);
    verticalLayout->addWidget(m_fwUpdateProgress);
    // The dialog changes nothing by closing: its way out, which a run keeps
    // shut until its end has come back.
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    m_buttonBox->setObjectName(QStringLiteral("m_buttonBox"));
    verticalLayout->addWidget(m_buttonBox);
}

CFirmwareUpdateDlg::CFirmwareUpdateDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    ui.setupUi(this);
    connect(ui.m_browseButton, &QPushButton::clicked, this, &CFirmwareUpdateDlg::OnFileNameBrowse);
    connect(ui.m_updateFirmwareButton, &QPushButton::clicked, this, &CFirmwareUpdateDlg::OnUpdateFirmware);
    // The Close button has the reject role, so it ends in reject(), where a running update is
    // refused.
    connect(ui.m_buttonBox, &QDialogButtonBox::rejected, this, &CFirmwareUpdateDlg::reject);
    // Upload stays off until a check has passed.
    ui.m_updateFirmwareButton->setEnabled(false);
}

CFirmwareUpdateDlg::~CFirmwareUpdateDlg()
{
    disconnect(ui.m_browseButton, nullptr, this, nullptr);
    disconnect(ui.m_updateFirmwareButton, nullptr, this, nullptr);
}

// Only stores the handles. A check already made is not repeated, and no camera call is made here.
void CFirmwareUpdateDlg::ConnectModel(const TInterfaceBase<ICameraAPIInterface, void*>& api, IDevice camera)
{
    cameraApi = api;
    device = camera;
}

// A running update is not stopped by this: its SRun holds its own copy of the camera, and
// CHeartbeatScope its own copy of the API.
void CFirmwareUpdateDlg::DisconnectModel()
{
    cameraApi = TInterfaceBase<ICameraAPIInterface, void*>();
    device = IDevice();
}

// A null pointer, bytes that do not parse and an absent key all give an empty string, so the
// caller can't tell them apart. The "@" is added to a copy; the caller's bytes stay as they are.
QString CFirmwareUpdateDlg::GetHeaderValue(QByteArray* headerBytes, QString key)
{
    CFirmwareFile file;
    if (!headerBytes || file.Parse(*headerBytes + "@") != CFirmwareFile::EResult::Ok)
        return {};
    return file.Value(key);
}

// Camera and file texts are shown as plain text, never as rich text.
void CFirmwareUpdateDlg::AddStatus(const QString& text)
{
    // A cursor of its own on the document, so text is appended at the end wherever the user has
    // clicked or selected in the box.
    QTextCursor cursor(ui.m_statusBox->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block. Starting a new one only from the second text on
    // avoids a blank first line.
    if (!ui.m_statusBox->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

// Takes a percentage, not a fraction: 53.846 is shown as "Progress: 53.85%".
void CFirmwareUpdateDlg::UpdateProgress(double value)
{
    ui.m_fwUpdateProgress->clear();
    ui.m_fwUpdateProgress->setText(QStringLiteral("Progress: %1%").arg(value, 0, 'f', 2));
}

void CFirmwareUpdateDlg::ClearStatus()
{
    ui.m_statusBox->clear();
}

// True when no character lies outside '0' to '9', so an empty text passes as well. Signs, blanks
// and points are refused.
bool CFirmwareUpdateDlg::IsNumber(const std::string& text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Swaps the two bytes whatever the host's own order is. For 0x1234 the shifts give 0x12 and
// 0x123400, joined 0x123412, and the cast keeps the low 16 bits: 0x3412.
unsigned short CFirmwareUpdateDlg::HostToNetwork16(unsigned short value)
{
    return static_cast<unsigned short>((value >> 8) | (value << 8));
}

// Clears the status box, so it has to come before OnCheckFirmwareFile, which appends its lines.
// The header and firmware of an earlier file stay in memory, but with programmingEnabled false
// they can't be uploaded.
void CFirmwareUpdateDlg::SetFileName(const QString& name)
{
    fileName = name;
    ui.m_fileNameEdit->setText(name);
    programmingEnabled = false;
    ui.m_updateFirmwareButton->setEnabled(false);
    ClearStatus();
    AddStatus(QStringLiteral("File:") + name);
}

void CFirmwareUpdateDlg::OnFileNameBrowse()
{
    // The button is disabled during an update, but the slot is public and can be called without
    // it.
    if (updating)
        return;
    const QString name = CFileChooser::Choose(this,
                                              {SFileRequest::Open, tr("Open firmware programming file"),
                                               QStringLiteral("."), tr("Firmware programming file (*.fw_update)")});
    // An empty name leaves the former file, its check result and the status lines untouched.
    if (name.isEmpty())
        return;
    SetFileName(name);
    OnCheckFirmwareFile();
}

void CFirmwareUpdateDlg::OnCheckFirmwareFile()
{
    if (!device.GetHandle() || updating)
        return;
    // Withdrawn before the file is loaded, so a refused file or a version still on its way leaves
    // Upload disabled.
    programmingEnabled = false;
    ui.m_updateFirmwareButton->setEnabled(false);
    CFirmwareFile file;
    QString reason;
    const CFirmwareFile::EResult result = file.Load(fileName, &reason);
    if (result != CFirmwareFile::EResult::Ok) {
        AddStatus(CFirmwareFile::ResultText(result));
        // The user sees the general text of the result; the exact reason goes to the log only.
        if (!reason.isEmpty())
            qWarning("firmware file %s refused: %s", qUtf8Printable(fileName), qUtf8Printable(reason));
        return;
    }
    SFirmwareTarget target;
    target.deviceType = device.GetDeviceType();
    target.vendor = QString::fromStdString(device.GetManufacturerName());
    target.model = QString::fromStdString(device.GetModelName());
    target.rangeOverrideModels = rangeOverrideModels;
    // The camera's version is read on its worker; the check is made when it
    // is in, unless another file was chosen meanwhile.
    struct SVersion
    {
        bool readable = false;
        std::string text;
    };
    // The number identifies this question. If it gets 1 and a further check gets 2 before the
    // camera answers, the first answer finds 1 != 2 and is dropped.
    const unsigned asked = ++checksAsked;
    ++checksOutstanding;
    AskCameraFor(
        *this, device,
        [camera = device] {
            // Works on a copy of the device handle and returns plain data, so no member of the
            // dialog is touched on the worker.
            SVersion version;
            version.readable = camera.GetStringNodeValue("DeviceVersion", version.text);
            return version;
        },
        [this, asked, target, file](const SVersion& version) mutable {
            // Counted down before the stale test: a dropped answer is finished too, and IsChecking
            // would otherwise stay true.
            --checksOutstanding;
            if (asked != checksAsked || updating)
                return;
            target.versionReadable = version.readable;
            target.deviceVersion = QString::fromStdString(version.text);
            const SFirmwareCheck check = CheckFirmwareFile(file, target);
            for (const QString& line : check.lines)
                AddStatus(line);
            // Stored even when the check failed. What keeps such bytes from the camera is
            // programmingEnabled, set from the result just below.
            header = file.Header();
            firmware = file.Firmware();
            chunkCount = static_cast<unsigned>(qMin<quint64>(file.DeclaredChunkCount(), CFirmwareFile::kMaxChunkCount));
            programmingEnabled = check.passed;
            ui.m_updateFirmwareButton->setEnabled(programmingEnabled);
        });
}

bool CFirmwareUpdateDlg::SetRegisterResend(IDevice camera, unsigned address, unsigned value, double timeout, int tries)
{
    return SetRegisterOnCamera(camera, address, value, timeout, tries);
}

bool CFirmwareUpdateDlg::GetRegisterResend(IDevice camera, unsigned address, unsigned* value, double timeout, int tries)
{
    return GetRegisterOnCamera(camera, address, value, timeout, tries);
}

// On the camera's worker.
bool CFirmwareUpdateDlg::SetRegisterOnCamera(const IDevice& camera, unsigned address, unsigned value, double timeout,
                                             int tries)
{
    if (IsU3v(camera)) {
        // U3v registers are written as four bytes of memory, lowest byte first: 0x12345678 goes
        // out as 78 56 34 12. This path makes one attempt and does not use tries.
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        return camera.SetMemory(address, 4, bytes, nullptr, timeout, kAcknowledge);
    }
    if (!IsGev(camera))
        return false; // refused at check time; never report a fake success
    // Stops at the first write that succeeds. A count of zero or less still gives one attempt.
    bool ok = false;
    for (int i = 0; i < qMax(1, tries) && !ok; ++i)
        ok = camera.SetRegister(address, value, nullptr, timeout, kAcknowledge);
    return ok;
}

// On the camera's worker.
bool CFirmwareUpdateDlg::GetRegisterOnCamera(const IDevice& camera, unsigned address, unsigned* value, double timeout,
                                             int)
{
    *value = 0;
    // The result was set to 0 above, so a failed read leaves 0 and the failure line of RunSequence
    // shows a defined number. One attempt is made, whatever count the caller passes.
    if (IsU3v(camera)) {
        uint8_t bytes[4] = {};
        if (!camera.GetMemory(address, 4, bytes, nullptr, timeout, kAcknowledge))
            return false;
        *value = static_cast<unsigned>(static_cast<int>(static_cast<int8_t>(bytes[0])));
        return true;
    }
    if (!IsGev(camera))
        return false;
    uint32_t read = 0;
    if (!camera.GetRegister(address, read, nullptr, timeout, kAcknowledge))
        return false;
    *value = read;
    return true;
}

bool CFirmwareUpdateDlg::MemWriteAndVerify(IDevice camera, quint64 address, const QByteArray& data, int tries,
                                           const std::function<void(double)>& done)
{
    if (!IsGev(camera) && !IsU3v(camera))
        return false;
    // Data is cut into pieces of this size. For 1200 bytes on a Gev camera the offsets are 0, 536
    // and 1072, with lengths 536, 536 and 128.
    const int chunkLimit = IsGev(camera) ? kGevChunk : kU3vChunk;
    const qint64 total = data.size();
    // The whole range must lie below 4 GiB: nothing may wrap onto the
    // bootstrap registers.
    if (address + quint64(total) > 0x100000000ull)
        return false;
    // Stays true when data is empty: the loop is not entered, and nothing is written or read.
    bool ok = true;
    std::vector<uint8_t> readBack;
    for (qint64 offset = 0; offset < total && ok; offset += chunkLimit) {
        const int length = int(qMin<qint64>(chunkLimit, total - offset));
        const uint32_t at = static_cast<uint32_t>(address + quint64(offset));
        // A copy of the piece, because SetMemory is given a non-const pointer and data is const.
        QByteArray slice = data.mid(int(offset), length);
        readBack.assign(size_t(length), 0);
        // Reset for each piece, so success has to be earned again. If every try fails it stays
        // false and ends the outer loop, leaving the later pieces unwritten.
        ok = false;
        for (int i = 0; i < qMax(1, tries) && !ok; ++i) {
            // One try is write, read back and compare, in that order. A failure in any of them
            // skips the rest, and the next try writes the whole piece again.
            ok = camera.SetMemory(at, uint16_t(length), reinterpret_cast<uint8_t*>(slice.data()), nullptr,
                                  kChunkTimeout, kAcknowledge) &&
                 camera.GetMemory(at, uint16_t(length), readBack.data(), nullptr, kChunkTimeout, kAcknowledge) &&
                 std::memcmp(readBack.data(), slice.constData(), size_t(length)) == 0;
        }
        if (ok && done)
            done(double(offset) / double(total));
    }
    return ok;
}

// What a run of the update takes to the camera's worker: it touches nothing
// of the dialog there, and reports to it through queued answers, which are
// dropped once the dialog has gone.
struct CFirmwareUpdateDlg::SRun
{
    // The camera and the bytes are copies taken on the GUI thread, so the run does not depend on
    // later changes to the dialog's members.
    IDevice camera;
    QByteArray header, firmware;
    int tries = 5;
    QPointer<CFirmwareUpdateDlg> dialog;
    // Percentage reached by the finished steps. RunSequence advances it on the worker; the GUI
    // only gets values passed by copy.
    double progress = 0;

    void Report(std::function<void(CFirmwareUpdateDlg&)> show) const
    {
        // The pointer is copied into the answer and tested there, on the GUI thread, just before
        // use. A test on the worker could be out of date by the time the answer runs.
        AnswerOnGui([dialog = dialog, show = std::move(show)] {
            if (dialog)
                show(*dialog);
        });
    }
    void Status(const QString& text) const
    {
        Report([text](CFirmwareUpdateDlg& d) { d.AddStatus(text); });
    }
    void Progress(double value) const
    {
        Report([value](CFirmwareUpdateDlg& d) { d.UpdateProgress(value); });
    }
    // Leaves update mode and says why.
    void Abort(const QString& message) const
    {
        // The result of this write is not used: the message about the step that failed is shown
        // either way.
        SetRegisterOnCamera(camera, kModeAddress, 0, kRegisterWriteTimeout, tries);
        Status(message);
    }
};

void CFirmwareUpdateDlg::SetBusy(bool busy)
{
    updating = busy;
    ui.m_browseButton->setEnabled(!busy);
    // When a run ends, Upload comes back only if the last check had passed, so the same file can
    // be sent again without a new check.
    ui.m_updateFirmwareButton->setEnabled(!busy && programmingEnabled);
    ui.m_buttonBox->setEnabled(!busy);
}

// The sequence runs on the camera's worker; the dialog stays busy (and
// refuses to close) until its end has come back.
void CFirmwareUpdateDlg::OnUpdateFirmware()
{
    // Tests everything before SetBusy, so an early return can't leave the dialog locked with no
    // answer to unlock it.
    if (updating || !programmingEnabled || !device.GetHandle() || !device.IsConnected())
        return;
    SetBusy(true);
    UpdateProgress(0);
    auto run = std::make_shared<SRun>();
    run->camera = device;
    run->header = header;
    run->firmware = firmware;
    run->tries = retryCount;
    run->dialog = this;
    // Put back when the answer is done with, whether the dialog still lives or not.
    auto heartbeat = std::make_shared<CHeartbeatScope>(cameraApi, IsGev(device));
    AskCamera(
        *this, device,
        [run] {
            // The connection is tested again because the call may have waited for the worker. If
            // it has gone, nothing is written and the answer just ends the busy state.
            if (run->camera.IsConnected())
                RunSequence(*run);
        },
        [this, heartbeat] { SetBusy(false); });
}

void CFirmwareUpdateDlg::RunSequence(SRun& run)
{
    // For a Memory step, address is no device address but a choice: 0 sends the header, any other
    // value the firmware. Its value field is not used.
    struct SStep
    {
        enum EKind { Write, Read, Memory } kind;
        unsigned address;
        unsigned value;      // written, or expected on read
        const char* success; // appended + ". OK"; null: none
        const char* failure; // read failures append the value and ". ERROR"
    };
    // The order is the protocol. A written 1 is followed by a read that must match before the next
    // entry runs: the mode register has to read 1, the check, process, CRC and flash registers 0.
    // The closing reconfigure write has no read after it.
    static const SStep steps[] = {
        {SStep::Write, kModeAddress, 1, nullptr, "SetRegister: FW_UPDATE_MODE_ADDR. ERROR"},
        {SStep::Read, kModeAddress, 1, "Update mode set", "GetRegister: FW_UPDATE_MODE_ADDR="},
        {SStep::Memory, 0, 0, nullptr, "SetMemory: Update header. ERROR"},
        {SStep::Write, kCheckHeaderAddress, 1, nullptr, "SetRegister: FW_UPDATE_CHECK_HEADER_ADDR. ERROR"},
        {SStep::Read, kCheckHeaderAddress, 0, "Update header checked", "GetRegister: FW_UPDATE_CHECK_HEADER_ADDR="},
        {SStep::Write, kProcessHeaderAddress, 1, nullptr, "SetRegister: FW_UPDATE_PROCESS_HEADER_ADDR. ERROR"},
        {SStep::Read, kProcessHeaderAddress, 0, "Update header processed",
         "GetRegister: FW_UPDATE_PROCESS_HEADER_ADDR="},
        {SStep::Memory, 1, 0, "Firmware written to device memory", "Firmware memory write failed. ERROR"},
        {SStep::Write, kCrcAddress, 1, nullptr, "Can not check CRC. ERROR"},
        {SStep::Read, kCrcAddress, 0, "Firmware CRC", "Bad CRC. Status="},
        {SStep::Write, kWriteToFlashAddress, 1, nullptr, "SetRegister: FW_UPDATE_WRITE_TO_FLASH_ADDR. ERROR"},
        {SStep::Read, kWriteToFlashAddress, 0, "Flash written", "GetRegister: FW_UPDATE_WRITE_TO_FLASH_ADDR="},
        {SStep::Write, kReconfigureAddress, 1, "Reseting device...", "SetRegister: FW_UPDATE_RECONFIGURE_ADDR. ERROR"},
    };
    // About 7.69 percent for each of the 13 entries.
    const double step = 100.0 / kSteps;
    for (const SStep& s : steps) {
        const bool last = &s == &steps[kSteps - 1];
        QString failure = QString::fromLatin1(s.failure);
        bool ok = false;
        switch (s.kind) {
        case SStep::Write:
            ok = SetRegisterOnCamera(run.camera, s.address, s.value, kRegisterWriteTimeout, run.tries);
            break;
        case SStep::Read: {
            unsigned value = 0;
            ok = GetRegisterOnCamera(run.camera, s.address, &value, kRegisterReadTimeout, run.tries) &&
                 value == s.value;
            // Appended on success as well, but the text is used only when the step failed. A CRC
            // register reading 3 gives "Bad CRC. Status=3. ERROR".
            failure += QString::number(value) + QStringLiteral(". ERROR");
            break;
        }
        case SStep::Memory:
            if (s.address == 0) {
                ok = MemWriteAndVerify(run.camera, CFirmwareFile::kHeaderAddress, run.header, run.tries);
            } else {
                // The firmware transfer advances the progress by itself.
                const double start = run.progress;
                // Seven steps come before this one, so start is about 53.85. A callback with part
                // 0.5 then shows 53.85 + 7.69 x 0.5, about 57.69. run.progress itself moves only
                // when the step is complete.
                ok = MemWriteAndVerify(run.camera, CFirmwareFile::kFirmwareAddress, run.firmware, run.tries,
                                       [&run, start, step](double part) { run.Progress(start + step * part); });
            }
            break;
        }
        // The first failure ends the run, so the flash write and the restart are reached only when
        // all the earlier steps succeeded.
        if (!ok) {
            run.Abort(failure);
            return;
        }
        if (s.success)
            run.Status(QString::fromLatin1(s.success) + QStringLiteral(". OK"));
        run.progress += step;
        // The last step reports 100 outright, as thirteen added fractions need not sum to exactly
        // that.
        run.Progress(last ? 100 : run.progress);
    }
}

// Catches the window's own close button, while reject() catches Escape and the Close button. Both
// need the test.
void CFirmwareUpdateDlg::closeEvent(QCloseEvent* event)
{
    if (updating)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void CFirmwareUpdateDlg::reject()
{
    if (!updating)
        QDialog::reject();
}

} // namespace ovra
