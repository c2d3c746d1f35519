// The about box: the versions of the viewer, the camera library and the
// GigE Vision filter driver.
#pragma once

#include <QDialog>
#include <QLabel>

namespace ovra {

class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    void SetClientVersionString(const QString& text) { m_clientVersionLab->setText(text); }
    void SetApiVersionString(const QString& text) { m_apiVersionLab->setText(text); }
    void SetGEVVersionString(const QString& text) { m_gevVersionLab->setText(text); }
    QString GEVVersionString() const { return m_gevVersionLab->text(); }

private:
    QLabel* m_clientVersionLab = nullptr;
    QLabel* m_apiVersionLab = nullptr;
    QLabel* m_gevVersionLab = nullptr;
};

} // namespace ovra
