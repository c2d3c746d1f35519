// The settings widget: the camera API's parameters (tab "API") and the
// selected device's statistics (tab "Device") as two feature trees at the
// beginner level, both re-read once a second, except while the main window's
// device search runs (a refresh would wait on the library for its length).
#pragma once

#include "CPropertyBrowser.h"

#include <QTimer>
#include <QWidget>

#include <thread>

class QHBoxLayout;
class QTabWidget;
class QVBoxLayout;

namespace ovra {

class CGenICamItemDlg;

class CSettingsDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CSettingsDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSettingsDlg() override;

    void SetGeniCamItemDlg(CGenICamItemDlg* dlg) { m_itemDlg = dlg; }
    void InitApiParams(const TInterfaceBase<ICameraAPIInterface, void*>& api);
    void ConnectModel(const IDevice& device);
    void DisconnectModel();
    // While this thread is joinable the periodic refresh pauses; null: never.
    void SetSearchThread(const std::thread* thread) { m_searchThread = thread; }

    CPropertyBrowser* ApiBrowser() const { return m_apiBrowser; }
    CPropertyBrowser* DeviceBrowser() const { return m_deviceBrowser; }
    bool IsDeviceTabEnabled() const;

public slots:
    void StatisticsUpdate();
    void OnGetGenICamItemApi();
    void OnGetGenICamItemDev();
    INode GetSelectedNodeApi();
    INode GetSelectedNodeDev();

private:
    void SetupUi();
    void SetParamsVisible(bool visible);
    void CreateStatTree();
    void DeleteStatTree();
    void ShowNodeInfo(const INode& node);

    CGenICamItemDlg* m_itemDlg = nullptr;
    TInterfaceBase<ICameraAPIInterface, void*> m_api;
    QTimer m_statisticsTimer;
    CPropertyBrowser* m_apiBrowser = nullptr;
    CPropertyBrowser* m_deviceBrowser = nullptr;
    IDevice m_device;
    ovra_VISIBILITY m_level = ovra_VISIBILITY_BEGINNER;
    bool m_statisticsTree = false;
    const std::thread* m_searchThread = nullptr;

    QVBoxLayout* verticalLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QTabWidget* m_paramsWidget = nullptr;
    QWidget* m_apiTab = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QWidget* m_deviceTab = nullptr;
    QVBoxLayout* verticalLayout_4 = nullptr;
    QHBoxLayout* horizontalLayout_9 = nullptr;
};

} // namespace ovra
