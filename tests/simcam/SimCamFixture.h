#pragma once
// A camera at 127.0.0.2 inside the test's private namespace, with a small
// description of its own, and a raw client at 127.0.0.1.

#include <gtest/gtest.h>

#include <memory>

#include "GvcpTestClient.h"
#include "SimCamera.h"

namespace ovra::test {

inline const char* kSmallDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="SimCamTest" VendorName="Opticore" StandardNameSpace="GEV"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0"
    SubMinorVersion="0" ProductGuid="00000000-0000-0000-0000-000000000001"
    VersionGuid="00000000-0000-0000-0000-000000000002" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Width</pFeature><pFeature>SensorWidth</pFeature></Category>
  <IntReg Name="SensorWidth"><Address>0x10000</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="Width"><Address>0x10004</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <StringReg Name="DeviceTag"><Address>0x10010</Address><Length>16</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></StringReg>
  <IntReg Name="Indexed"><Address>0x20000</Address><pIndex Offset="4">Width</pIndex><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

inline SSimCameraConfig SmallCameraConfig()
{
    SSimCameraConfig config;
    config.descriptionText = kSmallDescription;
    config.descriptionName = "SimCamTest";
    return config;
}

class CSimCamTest : public ::testing::Test
{
protected:
    static constexpr const char* kCameraText = "127.0.0.2";

    void SetUp() override { OpenCamera(SmallCameraConfig()); }

    void OpenCamera(SSimCameraConfig config)
    {
        camera.reset();
        camera = std::make_unique<CSimCamera>(std::move(config));
        ASSERT_TRUE(camera->Open(kCameraText)) << camera->LastError();
    }

    // Claims the control channel for 'who' and checks the acknowledge.
    void Claim(const CGvcpTestClient& who)
    {
        auto reply = who.Transact(WriteRegs(nextId, {0x0A00, 1}), cameraIp);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->Status(), 0x0000);
        ++nextId;
    }

    // The next reply must be the one to 'id': anything the camera should
    // have left unanswered before it would arrive first.
    void ExpectNextReplyIs(uint16_t id)
    {
        auto reply = client.Receive();
        ASSERT_TRUE(reply) << "no reply at all";
        EXPECT_EQ(reply->AckId(), id) << "an earlier command was answered";
    }

    const uint32_t cameraIp = Ip(kCameraText);
    CGvcpTestClient client;
    std::unique_ptr<CSimCamera> camera;
    uint16_t nextId = 100;
};

} // namespace ovra::test
