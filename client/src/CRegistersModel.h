// A table of 256 consecutive 32-bit camera registers from 0xC0000000: column
// 0 names the row, column 1 shows the value. A row is read when a view first
// asks for it and written when it is edited, on the camera's worker: the
// cell is empty until the camera's answer is in (dataChanged), and an edit
// is followed by a read of the register. Values read stay until the model
// is connected again.
#pragma once

#include "OpticoreInterfaces.h"

#include <QAbstractTableModel>

#include <map>
#include <set>

namespace ovra {

class CRegistersModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kRows = 256;
    static constexpr uint32_t kBaseAddress = 0xC0000000u;

    explicit CRegistersModel(QObject* parent = nullptr);

    void ConnectModel(const IDevice& device);
    void DisconnectModel() { ConnectModel(IDevice()); }
    uint32_t GetAddressFromIndex(int row) const { return m_baseAddress + 4u * uint32_t(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A failed write still answers true: the view re-reads the cell and shows
    // what the register holds.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool Usable(const QModelIndex& index) const;
    // Asks the camera for the row's register, once until it answers.
    void Request(int row) const;

    IDevice m_device;
    unsigned m_session = 0;                   // counts ConnectModel calls: older answers are dropped
    mutable std::map<int, uint32_t> m_values; // rows read, by row
    mutable std::set<int> m_asked;            // rows whose read is outstanding
    uint32_t m_baseAddress = kBaseAddress;
};

} // namespace ovra
