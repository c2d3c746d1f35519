/*
 * Shows one camera at a time in a tabbed panel and starts and stops its acquisition.
 * ConnectModel() takes the camera, and for a connected one the identity rows, the feature tree and
 * the acquisition status are then asked from its worker. OnCamera() carries the panel's own calls
 * and compares m_device again when the answer arrives, so m_device has to be set before a call is
 * made. The running state lives in two places: m_running drives the buttons here, while
 * CAcquisitionState keeps the record per device and reports changes back through FollowState().
 */
#include "CPropertiesDlg.h"

#include "CAcquisitionState.h"
#include "CCameraWorker.h"
#include "ColumnFit.h"
#include "CGenICamItemDlg.h"
#include "CStringIPAddress.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ovra {

namespace {

// The values are tab positions, so they have to match the order of the addTab() calls in
// SetupUi().
enum ETab { kParametersTab = 0, kInfoTab = 1, kRegistersTab = 2 };

// Looks the text up in one fixed translation context, so that helpers outside the class find the
// same entries as the panel itself. A text without a translation comes back as it was passed.
QString PropertiesText(const char* text)
{
    return QCoreApplication::translate("CPropertiesDlg", text, nullptr);
}

// Conversion goes through c_str() and therefore ends at the first zero byte, which drops any
// padding behind a device string. Latin-1 maps each byte to one character, so bytes above 127 do
// not make it fail.
QString fromAscii(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

// Only the text and the tip are translated; the name becomes the object name and the icon is a
// resource path, so both have to stay as they are.
QPushButton* acquisitionButton(QWidget* parent, const char* name, const char* text, const char* tip, const char* icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    QFont font;
    font.setPointSize(10);
    font.setBold(true);
    font.setWeight(75);
    button->setFont(font);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(24, 24));
    button->setText(PropertiesText(text));
    button->setToolTip(PropertiesText(tip));
    return button;
}

} // namespace

// SetupUi() has to run first because the rest works on the widgets it creates. The property
// browser and the refusal label are added here, below the visibility row, since SetupUi() leaves
// their place in the Parameters tab empty.
CPropertiesDlgBase::CPropertiesDlgBase(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    SetupUi();
    connect(m_startButton, &QPushButton::clicked, this, &CPropertiesDlgBase::OnStart);
    connect(m_stopButton, &QPushButton::clicked, this, &CPropertiesDlgBase::OnStop);
    connect(m_refreshButton, &QPushButton::clicked, this, &CPropertiesDlgBase::OnRefreshProp);
    // Connected only after SetupUi() has filled the box: adding the first items moves the index
    // from -1 to 0, and OnVisibilityChanged() would then use m_browser while it is still null.
    connect(m_propVisibility, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CPropertiesDlgBase::OnVisibilityChanged);
    // The panel listens to its own signals, so the tree is re-read after a start or stop and shows
    // which features became locked or writable.
    connect(this, &CPropertiesDlgBase::Start, this, &CPropertiesDlgBase::OnRefreshProp);
    connect(this, &CPropertiesDlgBase::Stop, this, &CPropertiesDlgBase::OnRefreshProp);

    m_registersView->setModel(&m_registersModel);
    m_statTree->setColumnCount(2);
    m_statTree->setHeaderLabels({PropertiesText("Item"), PropertiesText("Value")});
    FitColumnsToText(m_statTree);
    m_statTree->setMinimumHeight(kListMinimumHeight);
    m_registersView->setMinimumHeight(kListMinimumHeight);
    m_paramsWidget->setTabEnabled(kRegistersTab, false);
    SetParamsVisible(false);

    m_browser = new CPropertyBrowser;
    m_browser->setMinimumHeight(kListMinimumHeight);
    // While the browser waits for the camera it marks this whole panel busy, not just its own
    // tree, so the Start and Stop buttons are covered too.
    m_browser->SetPendingWidget(this);
    connect(m_browser, &QtAbstractPropertyBrowser::currentItemChanged, this, &CPropertiesDlgBase::OnGetGenICamItem);
    connect(m_browser, &CPropertyBrowser::GetPixelType, this, &CPropertiesDlgBase::OnGetPixelType);
    connect(m_browser, &CPropertyBrowser::GetLUTValue, this, &CPropertiesDlgBase::OnGetLUTValue);
    connect(m_browser, &CPropertyBrowser::UserSetLoad, this, &CPropertiesDlgBase::OnUserSetLoad);
    connect(m_browser, &CPropertyBrowser::GetChunkMode, this, &CPropertiesDlgBase::OnGetChunkMode);
    connect(m_browser, &CPropertyBrowser::ValueRefused, this, &CPropertiesDlgBase::ShowRefusal);
    verticalLayout->addWidget(m_browser);
    // Why a typed value was not written, under the tree where the user
    // looks: the editor that held it has closed by then.
    m_refusalLabel = new QLabel(m_advancedTab);
    m_refusalLabel->setObjectName(QStringLiteral("m_refusalLabel"));
    m_refusalLabel->setWordWrap(true);
    // Plain text keeps a feature name or typed value that contains markup characters from being
    // rendered as rich text.
    m_refusalLabel->setTextFormat(Qt::PlainText);
    m_refusalLabel->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    m_refusalLabel->hide();
    verticalLayout->addWidget(m_refusalLabel);
    m_refusalTimer.setSingleShot(true);
    m_refusalTimer.setInterval(kRefusalShownMs);
    connect(&m_refusalTimer, &QTimer::timeout, m_refusalLabel, &QLabel::hide);

    // m_device is still empty here, so this only sets the buttons and leaves the shared record
    // alone.
    SetRunningMode(false);
    connect(&CAcquisitionState::Instance(), &CAcquisitionState::Changed, this, &CPropertiesDlgBase::FollowState);
    m_refreshButton->setShortcut(QKeySequence(PropertiesText("F5")));
}

// The body runs before the members are destroyed, and the base class deletes the child widgets
// only after that. Signals are cut first so that nothing emitted during the teardown reaches a
// half-destroyed panel.
CPropertiesDlgBase::~CPropertiesDlgBase()
{
    disconnect(m_browser, nullptr, this, nullptr);
    disconnect(this, nullptr, this, nullptr);
    delete m_browser;
    // m_registersModel is a member and dies before the view, which is a child widget; the view has
    // to let go of it while both still exist.
    m_registersView->setModel(nullptr);
}

// Creates the widgets and layouts without touching a camera or connecting a signal. Layouts made
// without a parent get their owner when addLayout() puts them into an outer layout.
void CPropertiesDlgBase::SetupUi()
{
    // A name given before this call is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CPropertiesDlg"));
    resize(369, 638);
    setWindowTitle(PropertiesText("Form"));
    verticalLayout_3 = new QVBoxLayout(this);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(3);
    verticalLayout_3->setContentsMargins(3, 3, 3, 3);

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_startButton = acquisitionButton(this, "m_startButton", "Start", "Start Acquisition", ":/images/Play.svg");
    m_stopButton = acquisitionButton(this, "m_stopButton", "Stop", "Stop Acquisition", ":/images/Stop.svg");
    horizontalLayout_2->addWidget(m_startButton);
    horizontalLayout_2->addWidget(m_stopButton);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_3->addLayout(horizontalLayout_2);

    m_paramsWidget = new QTabWidget(this);
    m_paramsWidget->setObjectName(QStringLiteral("m_paramsWidget"));

    m_advancedTab = new QWidget();
    m_advancedTab->setObjectName(QStringLiteral("m_advancedTab"));
    verticalLayout = new QVBoxLayout(m_advancedTab);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(3);
    verticalLayout->setContentsMargins(6, 6, 6, 6);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    label_2 = new QLabel(PropertiesText("Visibility"), m_advancedTab);
    label_2->setObjectName(QStringLiteral("label_2"));
    m_propVisibility = new QComboBox(m_advancedTab);
    m_propVisibility->setObjectName(QStringLiteral("m_propVisibility"));
    // OnVisibilityChanged() maps these entries by position, so their order must not change without
    // it.
    m_propVisibility->addItems({PropertiesText("Beginner"), PropertiesText("Expert"), PropertiesText("Guru")});
    m_refreshButton = new QPushButton(QIcon(QStringLiteral(":/images/Repeat.svg")), PropertiesText("Refresh"),
                                      m_advancedTab);
    m_refreshButton->setObjectName(QStringLiteral("m_refreshButton"));
    horizontalLayout->addWidget(label_2);
    horizontalLayout->addWidget(m_propVisibility);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout->addWidget(m_refreshButton);
    verticalLayout->addLayout(horizontalLayout);
    m_paramsWidget->addTab(m_advancedTab, PropertiesText("Parameters"));

    m_infoTab = new QWidget();
    m_infoTab->setObjectName(QStringLiteral("m_infoTab"));
    verticalLayout_2 = new QVBoxLayout(m_infoTab);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(3);
    verticalLayout_2->setContentsMargins(6, 6, 6, 6);
    m_statTree = new QTreeWidget(m_infoTab);
    m_statTree->setObjectName(QStringLiteral("m_statTree"));
    verticalLayout_2->addWidget(m_statTree);
    m_paramsWidget->addTab(m_infoTab, PropertiesText("Device Info"));

    m_registersTab = new QWidget();
    m_registersTab->setObjectName(QStringLiteral("m_registersTab"));
    vboxLayout = new QVBoxLayout(m_registersTab);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(3);
    vboxLayout->setContentsMargins(6, 6, 6, 6);
    hboxLayout = new QHBoxLayout();
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    label = new QLabel(PropertiesText("Hex Address"), m_registersTab);
    label->setObjectName(QStringLiteral("label"));
    m_offsetAddress = new QLineEdit(m_registersTab);
    m_offsetAddress->setObjectName(QStringLiteral("m_offsetAddress"));
    m_gotoButton = new QPushButton(PropertiesText("Goto"), m_registersTab);
    m_gotoButton->setObjectName(QStringLiteral("m_gotoButton"));
    m_gotoButton->setMaximumWidth(45);
    hboxLayout->addWidget(label);
    hboxLayout->addWidget(m_offsetAddress);
    hboxLayout->addWidget(m_gotoButton);
    vboxLayout->addLayout(hboxLayout);
    m_registersView = new QTableView(m_registersTab);
    m_registersView->setObjectName(QStringLiteral("m_registersView"));
    vboxLayout->addWidget(m_registersView);
    m_paramsWidget->addTab(m_registersTab, PropertiesText("Registers"));

    m_paramsWidget->setCurrentIndex(kParametersTab);
    verticalLayout_3->addWidget(m_paramsWidget);
}

// Each call starts the single-shot timer afresh: a second refusal 15 seconds after the first
// replaces the text and stays for its own full 20 seconds. The signal passes the same text on to
// listeners outside the panel.
void CPropertiesDlgBase::ShowRefusal(const QString& text)
{
    m_refusalLabel->setText(text);
    m_refusalLabel->show();
    m_refusalTimer.start();
    emit ValueRefused(text);
}

void CPropertiesDlgBase::SetParamsVisible(bool visible)
{
    m_startButton->setVisible(visible);
    m_stopButton->setVisible(visible);
    m_paramsWidget->setTabEnabled(kParametersTab, visible);
    if (visible)
        m_paramsWidget->setCurrentIndex(kParametersTab);
}

// A null parent puts the features of the root category at the top level of the tree. The rows
// appear later, when the browser's read has been answered.
void CPropertiesDlgBase::CreatePropTree()
{
    m_browser->CreatePropGroup(nullptr, m_device.GetRootNode(), m_level);
}

void CPropertiesDlgBase::DeletePropTree()
{
    m_browser->clear();
}

// For changes that begin in this panel: it updates the buttons and, when a camera is set, the
// shared record. FollowState() calls ShowRunning() instead, so a change reported by the record is
// not written back to it.
void CPropertiesDlgBase::SetRunningMode(bool running)
{
    ShowRunning(running);
    if (m_device.GetHandle())
        CAcquisitionState::Instance().Set(m_device, running);
}

void CPropertiesDlgBase::ShowRunning(bool running)
{
    m_startButton->setEnabled(!running);
    m_stopButton->setEnabled(running);
    m_running = running;
}

// Another path started or stopped the camera shown here.
void CPropertiesDlgBase::FollowState(const IDevice& device, bool running)
{
    // The handle test keeps a panel without a camera from matching an empty device.
    if (m_device.GetHandle() && device == m_device)
        ShowRunning(running);
}

void CPropertiesDlgBase::SetRunning(IDevice device, bool running)
{
    CAcquisitionState::Instance().Set(device, running);
}

bool CPropertiesDlgBase::IsRunning(IDevice device)
{
    return CAcquisitionState::Instance().IsRunning(device);
}

// Joins the names of the set bits in a fixed order: 5 (4 + 1) gives "LLA, Permanent Ip", 6 gives
// "LLA, DHCP" and 0 gives an empty text. Bits above the lowest three are ignored.
QString CPropertiesDlgBase::IpConfigToString(uint8_t bits)
{
    QStringList parts;
    if (bits & 4)
        parts << PropertiesText("LLA");
    if (bits & 2)
        parts << PropertiesText("DHCP");
    if (bits & 1)
        parts << PropertiesText("Permanent Ip");
    return parts.join(QStringLiteral(", "));
}

// The panel takes no input while the call runs on the camera's worker. The
// answer is dropped when the panel ended or turned to another camera
// meanwhile. A camera that is not connected answers from what discovery
// found, without its worker.
void CPropertiesDlgBase::OnCamera(std::function<void()> call, std::function<void()> done)
{
    // A copy, because m_device may name another camera by the time the answer is in; the copy
    // tells what the question was about.
    const IDevice device = m_device;
    AskCameraFrom(*this, device.IsConnected() ? device : IDevice(), std::move(call),
                  [this, device, done = std::move(done)] {
                      if (m_device == device)
                          done();
                  });
}

// True when the camera answered: `running` then holds its acquisition status.
// On the camera's worker.
bool CPropertiesDlgBase::ProbeAcquisitionStatus(const IDevice& device, bool& running)
{
    // The selector decides which status AcquisitionStatus reports, so it has to be written before
    // the read. A camera that refuses either step counts as unable to tell, and `running` is left
    // as it was.
    if (!device.SetStringNodeValue("AcquisitionStatusSelector", "AcquisitionActive"))
        return false;
    bool active = false;
    if (!device.GetBooleanNodeValue("AcquisitionStatus", active))
        return false;
    running = running || active;
    return true;
}

// The device goes to the register model and the browser before anything is asked, since both the
// answers and the nodes belong to it. A camera that is not connected gets its identity rows but no
// feature tree.
void CPropertiesDlgBase::ConnectModel(IDevice device)
{
    m_device = device;
    m_registersModel.ConnectModel(device);
    m_browser->SetCamera(device);
    CreateStatTree();
    if (!m_device.IsConnected()) {
        SetParamsVisible(false);
        SetRunningMode(m_running);
        return;
    }
    // Remembered nodes are valid only for the node map they came from. They are dropped when
    // another camera is shown and kept when the same one comes back, which is why
    // DisconnectModel() leaves m_nodeOwner set.
    if (m_device != m_nodeOwner) {
        m_browser->ForgetNodes();
        m_nodeOwner = m_device;
    }
    CreatePropTree();
    // A camera that cannot tell keeps the record as it stands when the
    // answer is in: a start by another path may have come in meanwhile.
    auto running = std::make_shared<bool>(m_running);
    auto told = std::make_shared<bool>(false);
    // Taken here because the worker needs the record to decide about the lock; the answer below
    // looks it up again.
    const bool recorded = IsRunning(m_device);
    OnCamera(
        [running, told, recorded, camera = m_device] {
            *told = ProbeAcquisitionStatus(camera, *running);
            // Unlocks the transport parameters when acquisition does not run. The camera's own
            // answer decides if there is one, otherwise the record: with told false and recorded
            // true the lock stays.
            if (!(*told ? *running : recorded))
                camera.SetIntegerNodeValue("TLParamsLocked", 0);
        },
        [this, running, told] {
            SetParamsVisible(true);
            OnRefreshProp();
            SetRunningMode(*told ? *running : IsRunning(m_device));
        });
}

// m_device is emptied before SetRunningMode(false), so the buttons are reset while the record of
// the camera just left stays as it is: its acquisition may go on. Answers still under way no
// longer match m_device and are dropped.
void CPropertiesDlgBase::DisconnectModel()
{
    if (!m_device.GetHandle())
        return;
    m_registersModel.DisconnectModel();
    SetParamsVisible(false);
    m_statTree->clear();
    DeletePropTree();
    m_device = IDevice();
    m_browser->SetCamera(m_device);
    SetRunningMode(false);
}

// The worker fills a shared structure and the panel reads it only when the answer is in, so the
// two do not use it at the same time and it outlives this method.
void CPropertiesDlgBase::CreateStatTree()
{
    m_statTree->clear();
    auto info = std::make_shared<SCameraInfo>();
    OnCamera(
        [info, camera = m_device] {
            SCameraInfo& d = *info;
            d.gige = camera.GetDeviceType() == ovra_DEVICE_TYPE_GEV;
            d.manufacturer = camera.GetManufacturerName();
            d.model = camera.GetModelName();
            d.name = camera.GetUserDefinedName();
            // The address fields keep their zeros for other device types; ShowStatRows() leaves
            // those rows out by the same flag.
            if (d.gige) {
                d.mac = camera.GetMacAddress();
                d.supported = camera.GetSupportedIpConfiguration();
                d.enabled = camera.GetEnabledIpConfiguration();
                d.ip = camera.GetIpAddress();
                d.mask = camera.GetSubnetMask();
                d.gateway = camera.GetGateway();
            }
            d.version = camera.GetDeviceVersion();
            d.info = camera.GetManufacturerSpecificInfo();
            d.serial = camera.GetSerialNumber();
        },
        [this, info] { ShowStatRows(*info); });
}

void CPropertiesDlgBase::ShowStatRows(const SCameraInfo& d)
{
    // Cleared again although CreateStatTree() did so: two requests for the same camera each bring
    // an answer, and the later one must replace the rows of the earlier, not add to them.
    m_statTree->clear();
    QList<QTreeWidgetItem*> rows;
    auto add = [&](const char* item, const QString& value) {
        auto* row = new QTreeWidgetItem(QStringList{PropertiesText(item), value});
        rows.append(row);
        return row;
    };
    add("Manufacturer", fromAscii(d.manufacturer));
    add("Model", fromAscii(d.model));
    add("Name", fromAscii(d.name));
    if (d.gige) {
        add("MAC Address", CStringIPAddress::MACAddressToString(d.mac));
        add("Supp. Ip Config.", IpConfigToString(uint8_t(d.supported)));
        add("Enabled Ip Config.", IpConfigToString(uint8_t(d.enabled)));
        add("Ip Address", CStringIPAddress::IPAddressToString(d.ip));
        add("Subnet Mask", CStringIPAddress::IPAddressToString(d.mask));
        add("Gateway", CStringIPAddress::IPAddressToString(d.gateway));
    }
    add("Version", fromAscii(d.version));
    add("Info", fromAscii(d.info));
    QTreeWidgetItem* serial = add("S/N", fromAscii(d.serial));
    // The flag belongs to the whole row, so both its cells can be opened for editing. The edited
    // text is not sent to the camera here.
    serial->setFlags(serial->flags() | Qt::ItemIsEditable);
    m_statTree->insertTopLevelItems(0, rows);
}

// A panel already running only repeats the signal for its listeners. Otherwise the state is
// switched before the worker is asked, which lets the failure branch call OnStop(): with m_running
// true it sends the stop command, releases the lock and emits Stop(). Start() is emitted only
// after the command succeeded.
void CPropertiesDlgBase::OnStart()
{
    if (m_running) {
        emit Start();
        return;
    }
    SetRunningMode(true);
    auto started = std::make_shared<bool>(false);
    OnCamera(
        [started, camera = m_device] {
            // The lock goes on before the start command, and OnStop() takes it off only after the
            // stop command, so it covers the whole run.
            camera.SetIntegerNodeValue("TLParamsLocked", 1);
            *started = camera.CommandNodeExecute("AcquisitionStart");
        },
        [this, started] {
            if (!*started) {
                OnStop();
                return;
            }
            emit Start();
        });
}

// Mirrors OnStart(), except that the results of the commands are not looked at: Stop() is emitted
// even if the camera refused them.
void CPropertiesDlgBase::OnStop()
{
    if (!m_running) {
        emit Stop();
        return;
    }
    SetRunningMode(false);
    OnCamera(
        [camera = m_device] {
            camera.CommandNodeExecute("AcquisitionStop");
            camera.SetIntegerNodeValue("TLParamsLocked", 0);
        },
        [this] { emit Stop(); });
}

// Re-reads the values of the rows that exist; it neither adds nor removes rows and takes no
// snapshot, unlike the browser's own OnRefreshProp().
void CPropertiesDlgBase::OnRefreshProp()
{
    m_browser->UpdatePropTree(m_browser->properties());
}

// Index 1 is Expert, 2 is Guru, and anything else, including -1 for no selection, falls back to
// Beginner. The tree is rebuilt because the level filters nodes while they are read; existing rows
// cannot be hidden afterwards.
void CPropertiesDlgBase::OnVisibilityChanged(int index)
{
    m_level = index == 1 ? ovra_VISIBILITY_EXPERT : index == 2 ? ovra_VISIBILITY_GURU : ovra_VISIBILITY_BEGINNER;
    DeletePropTree();
    CreatePropTree();
}

// Finds the node again by its name, which the row carries as its key. The result is an empty node
// when nothing is selected or no camera is set, and callers test its handle.
INode CPropertiesDlgBase::GetSelectedNode() const
{
    QtBrowserItem* item = m_browser->currentItem();
    if (!item || !m_device.GetHandle())
        return INode();
    return m_device.GetNode(item->property()->propertyKey().toLatin1().toStdString());
}

// Follows the selection only while the details window is open. A row without a node empties the
// window, so it does not keep showing the previous feature.
void CPropertiesDlgBase::OnGetGenICamItem()
{
    if (!m_itemDlg || !m_itemDlg->isVisible())
        return;
    const INode node = GetSelectedNode();
    if (node.GetHandle())
        m_itemDlg->GetNodeInfo(node, m_device);
    else
        m_itemDlg->DeleteItemList();
}

} // namespace ovra
