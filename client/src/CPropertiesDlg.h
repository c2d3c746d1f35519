// The properties panel: the selected camera's features at the level the user
// picks (tab "Parameters"), its identity and network data (tab "Device
// Info") and a register table (tab "Registers", disabled), with the Start
// and Stop buttons. The panel remembers for every camera it handled whether
// acquisition runs.
#pragma once

#include "CPropertyBrowser.h"
#include "CRegistersModel.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QVBoxLayout;

namespace ovra {

class CGenICamItemDlg;

class CPropertiesDlgBase : public QWidget
{
    Q_OBJECT
public:
    explicit CPropertiesDlgBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPropertiesDlgBase() override;

    void SetGeniCamItemDlg(CGenICamItemDlg* dlg) { m_itemDlg = dlg; }
    virtual void ConnectModel(IDevice device);
    virtual void DisconnectModel();
    // Whether acquisition runs on the device, as the viewer records it
    // (CAcquisitionState); a missing or disconnected device answers false.
    static bool IsRunning(IDevice device);
    // Records that acquisition was started or stopped on the device by
    // another path; the panel that shows the device follows.
    static void SetRunning(IDevice device, bool running);
    static QString IpConfigToString(uint8_t bits);

    CPropertyBrowser* Browser() const { return m_browser; }
    QTreeWidget* StatTree() const { return m_statTree; }
    QLabel* RefusalLabel() const { return m_refusalLabel; }
    QTabWidget* Tabs() const { return m_paramsWidget; }
    QPushButton* StartButton() const { return m_startButton; }
    QPushButton* StopButton() const { return m_stopButton; }
    QComboBox* VisibilityBox() const { return m_propVisibility; }
    bool IsRunningMode() const { return m_running; }

signals:
    void Start();
    // A typed value was not written (the text says why; also shown here).
    void ValueRefused(const QString& text);
    void Stop();
    void GetPixelType(UINT32 pixelType);
    void GetLUTValue(UINT32 value);
    void UserSetLoad();
    void GetChunkMode(bool mode);

public slots:
    void OnStart();
    void OnStop();
    void OnRefreshProp();
    void OnGetGenICamItem();
    void OnGetPixelType(UINT32 pixelType) { emit GetPixelType(pixelType); }
    void OnGetLUTValue(UINT32 value) { emit GetLUTValue(value); }
    void OnUserSetLoad() { emit UserSetLoad(); }
    void OnGetChunkMode(bool mode) { emit GetChunkMode(mode); }

protected slots:
    void OnVisibilityChanged(int index);
    // Shows why a typed value was not written, for kRefusalShownMs.
    void ShowRefusal(const QString& text);

private:
    void SetupUi();
    void SetParamsVisible(bool visible);
    void CreatePropTree();
    void DeletePropTree();
    void SetRunningMode(bool running);
    void ShowRunning(bool running);
    void FollowState(const IDevice& device, bool running);
    INode GetSelectedNode() const;
    // The camera's identity as the library holds it, read on its worker.
    struct SCameraInfo
    {
        bool gige = false;
        std::string manufacturer, model, name, version, info, serial;
        uint64_t mac = 0;
        uint32_t supported = 0, enabled = 0, ip = 0, mask = 0, gateway = 0;
    };
    void CreateStatTree();
    void ShowStatRows(const SCameraInfo& d);
    static bool ProbeAcquisitionStatus(const IDevice& device, bool& running);
    void OnCamera(std::function<void()> call, std::function<void()> done);

    CRegistersModel m_registersModel;
    CGenICamItemDlg* m_itemDlg = nullptr;
    CPropertyBrowser* m_browser = nullptr;
    IDevice m_device;
    IDevice m_nodeOwner; // whose node map the browser's remembered nodes belong to
    ovra_VISIBILITY m_level = ovra_VISIBILITY_BEGINNER;
    bool m_running = false;

    QVBoxLayout* verticalLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QTabWidget* m_paramsWidget = nullptr;
    QWidget* m_advancedTab = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* label_2 = nullptr;
    QComboBox* m_propVisibility = nullptr;
    QPushButton* m_refreshButton = nullptr;
    QLabel* m_refusalLabel = nullptr;
    QTimer m_refusalTimer;
    static constexpr int kRefusalShownMs = 20000;
    QWidget* m_infoTab = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QTreeWidget* m_statTree = nullptr;
    QWidget* m_registersTab = nullptr;
    QVBoxLayout* vboxLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* m_offsetAddress = nullptr;
    QPushButton* m_gotoButton = nullptr;
    QTableView* m_registersView = nullptr;
};

class CPropertiesDlg : public CPropertiesDlgBase
{
    Q_OBJECT
public:
    // The dock that shows the panel becomes its parent.
    explicit CPropertiesDlg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags())
        : CPropertiesDlgBase(nullptr, Qt::WindowFlags())
    {
        Q_UNUSED(parent);
        Q_UNUSED(flags);
    }
};

} // namespace ovra
