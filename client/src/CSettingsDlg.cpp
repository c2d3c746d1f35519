/*
 * Builds the two tabs in code, puts a property browser into each and fills them from node trees:
 * the API tree in InitApiParams, the statistics tree in ConnectModel once the device is connected.
 * A timer then re-reads both through StatisticsUpdate. A change of the current item in either
 * browser looks up its node by property key and passes it to the item dialog. A new device needs
 * DisconnectModel first, as ConnectModel adds to the tree without clearing it.
 */
#include "CSettingsDlg.h"

#include "CGenICamItemDlg.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QCoreApplication>
#include <QVBoxLayout>

namespace ovra {

namespace {

constexpr int kRefreshMs = 1000;

// Looks the text up under the fixed context "CSettingsDlg"; a translation filed under another
// context is not found.
QString SettingsText(const char* text)
{
    return QCoreApplication::translate("CSettingsDlg", text, nullptr);
}

} // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    // Must come first: the calls below use the tab widget and the two tab layouts it creates,
    // which are null until then.
    SetupUi();
    SetParamsVisible(false);
    m_apiBrowser = new CPropertyBrowser;
    m_deviceBrowser = new CPropertyBrowser;
    verticalLayout_4->addWidget(m_deviceBrowser);
    verticalLayout_5->addWidget(m_apiBrowser);

    connect(&m_statisticsTimer, &QTimer::timeout, this, &CSettingsDlg::StatisticsUpdate);
    connect(m_apiBrowser, &QtAbstractPropertyBrowser::currentItemChanged, this, &CSettingsDlg::OnGetGenICamItemApi);
    connect(m_deviceBrowser, &QtAbstractPropertyBrowser::currentItemChanged, this, &CSettingsDlg::OnGetGenICamItemDev);
    m_statisticsTimer.start(kRefreshMs);
}

CSettingsDlg::~CSettingsDlg()
{
    // Stopped before the browsers are deleted, since its slot uses both.
    m_statisticsTimer.stop();
    disconnect(&m_statisticsTimer, &QTimer::timeout, this, &CSettingsDlg::StatisticsUpdate);
    // The layouts made the browsers children of the tabs. Deleting a child takes it off its
    // parent, so the base destructor does not delete it again.
    delete m_apiBrowser;
    delete m_deviceBrowser;
}

void CSettingsDlg::SetupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CSettingsDlg"));
    resize(369, 638);
    setWindowTitle(SettingsText("Form"));
    verticalLayout_3 = new QVBoxLayout(this);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(3);
    verticalLayout_3->setContentsMargins(3, 3, 3, 3);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    verticalLayout_3->addLayout(horizontalLayout_2);

    m_paramsWidget = new QTabWidget(this);
    m_paramsWidget->setObjectName(QStringLiteral("m_paramsWidget"));
    m_apiTab = new QWidget();
    m_apiTab->setObjectName(QStringLiteral("m_apiTab"));
    verticalLayout_5 = new QVBoxLayout(m_apiTab);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    verticalLayout_5->addLayout(horizontalLayout_4);
    m_paramsWidget->addTab(m_apiTab, SettingsText("API"));

    m_deviceTab = new QWidget();
    m_deviceTab->setObjectName(QStringLiteral("m_deviceTab"));
    verticalLayout_4 = new QVBoxLayout(m_deviceTab);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    horizontalLayout_9 = new QHBoxLayout();
    horizontalLayout_9->setObjectName(QStringLiteral("horizontalLayout_9"));
    verticalLayout_4->addLayout(horizontalLayout_9);
    // Added second, so its index is 1, which SetParamsVisible and IsDeviceTabEnabled rely on. Keep
    // the order of the addTab calls.
    m_paramsWidget->addTab(m_deviceTab, SettingsText("Device"));
    m_paramsWidget->setCurrentIndex(0);
    verticalLayout_3->addWidget(m_paramsWidget);
}

bool CSettingsDlg::IsDeviceTabEnabled() const
{
    return m_paramsWidget->isTabEnabled(1);
}

// Only enables or disables the device tab: its label stays in view, and the API tab is not
// touched.
void CSettingsDlg::SetParamsVisible(bool visible)
{
    m_paramsWidget->setTabEnabled(1, visible);
}

void CSettingsDlg::InitApiParams(const TInterfaceBase<ICameraAPIInterface, void*>& api)
{
    m_api = api;
    m_apiBrowser->CreatePropGroup(nullptr, m_api.GetApiRootParametersNode(), m_level);
    m_apiBrowser->SetXmlPathNode(m_api.GetApiParametersNode("GenICamXMLFile"));
}

void CSettingsDlg::CreateStatTree()
{
    m_deviceBrowser->CreatePropGroup(nullptr, m_device.GetRootStatisticsNode(), m_level);
    // Lets StatisticsUpdate refresh the device browser; it stays false while no device tree has
    // been built.
    m_statisticsTree = true;
}

void CSettingsDlg::DeleteStatTree()
{
    m_deviceBrowser->clear();
    m_statisticsTree = false;
}

// The device is kept even when it is not connected, so that DisconnectModel still finds a handle
// and resets the state.
void CSettingsDlg::ConnectModel(const IDevice& device)
{
    m_device = device;
    if (m_device.IsConnected()) {
        CreateStatTree();
        SetParamsVisible(true);
    } else {
        SetParamsVisible(false);
    }
}

void CSettingsDlg::DisconnectModel()
{
    // Without a handle no device is shown and there is nothing to take down.
    if (!m_device.GetHandle())
        return;
    SetParamsVisible(false);
    DeleteStatTree();
    // The tree goes first, then the browser's nodes, and the device they came from is released
    // last.
    m_deviceBrowser->ForgetNodes();
    m_device = IDevice();
}

void CSettingsDlg::StatisticsUpdate()
{
    // A finished thread stays joinable until the main window joins it, so the pause lasts until
    // the device list has been rebuilt. Skipped ticks are not made up for.
    if (m_searchThread && m_searchThread->joinable())
        return;
    if (m_statisticsTree)
        m_deviceBrowser->UpdatePropTree(m_deviceBrowser->properties());
    m_apiBrowser->UpdatePropTree(m_apiBrowser->properties());
}

INode CSettingsDlg::GetSelectedNodeApi()
{
    QtBrowserItem* item = m_apiBrowser->currentItem();
    if (!item)
        return INode();
    // The property key serves as the node's name, so the browser must keep the two equal.
    return m_api.GetApiParametersNode(item->property()->propertyKey().toLatin1().toStdString());
}

INode CSettingsDlg::GetSelectedNodeDev()
{
    QtBrowserItem* item = m_deviceBrowser->currentItem();
    if (!item)
        return INode();
    return m_device.GetStatisticsNode(item->property()->propertyKey().toLatin1().toStdString());
}

void CSettingsDlg::ShowNodeInfo(const INode& node)
{
    // With the dialog absent or hidden the selection is not remembered here; a later change of the
    // current item fills it.
    if (!m_itemDlg || !m_itemDlg->isVisible())
        return;
    if (node.GetHandle())
        m_itemDlg->GetNodeInfo(node);
    else
        m_itemDlg->DeleteItemList();
}

void CSettingsDlg::OnGetGenICamItemApi()
{
    ShowNodeInfo(GetSelectedNodeApi());
}

void CSettingsDlg::OnGetGenICamItemDev()
{
    ShowNodeInfo(GetSelectedNodeDev());
}

} // namespace ovra
