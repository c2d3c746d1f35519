// A table of 256 consecutive 32-bit camera registers from 0xC0000000: column
// 0 names the row, column 1 shows the value. Each cell is read when a view
// asks for it and written when it is edited; nothing is cached.
#pragma once

#include "OpticoreInterfaces.h"

#include <QAbstractTableModel>

namespace ovra {

class CRegistersModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kRows = 256;
    static constexpr uint32_t kBaseAddress = 0xC0000000u;

    explicit CRegistersModel(QObject* parent = nullptr);

    void ConnectModel(const IDevice& device) { m_device = device; }
    void DisconnectModel() { m_device = IDevice(); }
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

    IDevice m_device;
    uint32_t m_baseAddress = kBaseAddress;
};

} // namespace ovra
