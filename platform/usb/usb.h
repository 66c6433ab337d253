// The USB layer through which the driver reaches the pod.
//
// A Bus makes Device objects. A Device object opens one device of the bus at
// a time (by index, in the bus's order) and offers the endpoints of the
// device's current alternate setting. Endpoints move data synchronously
// (transfer) or asynchronously (beginTransfer, waitForTransfer,
// finishTransfer). Two backends implement it: libusb-1.0 for a real pod
// (usb/libusb_bus.h) and an in-process simulated pod (sim/pod/sim_bus.h);
// usb/backend.h picks one for the driver.
//
// Which devices a bus counts: those of the pod's device class, i.e. devices
// that the bus was told belong to it (libusb: a vendor/product filter; the
// simulated bus: the devices plugged into it). Other USB devices are never
// seen.
//
// Threading. A Device object and its endpoints are used by one controlling
// thread at a time, except that while transfers are pending on an endpoint:
//   - one worker thread may begin, wait for and finish transfers on it, and
//   - any thread may call abort() on it and wait on a record's event.
// open, close, selectAltSetting and destruction are made only while no
// transfer is pending on any endpoint of the object (close and destruction
// nevertheless abort and collect leftovers, so nothing is freed while the
// backend may still write to it).
//
// Asynchronous transfers. beginTransfer queues a transfer and returns its
// context; the backend writes into an IN buffer until the transfer completes,
// so the buffer, the Overlapped record and the context stay untouched until
// finishTransfer. Each transfer completes exactly once: with data, with an
// error, or cancelled by abort(). Completion marks the record complete and
// then signals its event once. Transfers on one endpoint complete in the
// order they were queued.
//
// Delivery. Each backend has one thread that signals the completions (the
// libusb event thread; the simulated pod's thread). It runs at time-critical
// priority (thread::makeCurrentThreadTimeCritical; libusb: unless its bus was
// made otherwise, libusb_bus.h), as the driver's reader threads do, so
// that a busy machine does not hold completions back from a reader. Should
// it still fall behind, completionsWaiting() says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "thread/event.h"

namespace veltra::usb {

using thread::kInfinite;

// The time-out of a new endpoint object, in ms.
inline constexpr std::uint32_t kDefaultTimeoutMs = 10000;

// Endpoint address bit 7: set for IN (device to host).
inline constexpr std::uint8_t kDirectionIn = 0x80;

// The caller's record of one asynchronous transfer. The caller owns it (and
// so its event) and hands it to beginTransfer; it may be reused for the next
// transfer after finishTransfer.
struct Overlapped {
    // Signalled once when the transfer completes (or is cancelled). Auto
    // reset: waitForTransfer takes the signal, and so does a caller that
    // waits on the event directly.
    thread::AutoResetEvent event;
    // True from completion until the next beginTransfer with this record.
    std::atomic<bool> completed{true};
};

// Opaque: the backend's state of one queued transfer, from beginTransfer to
// finishTransfer.
class TransferContext {
  protected:
    TransferContext() = default;
    ~TransferContext() = default;
};

// The fields of a control transfer's setup stage. Set them on the control
// endpoint before each control transfer; the transfer reads them when it
// starts.
struct ControlSetup {
    std::uint8_t target = 0;       // 0 device, 1 interface, 2 endpoint, 3 other
    std::uint8_t requestType = 2;  // 0 standard, 1 class, 2 vendor
    std::uint8_t direction = 0;    // 0 host to device, 1 device to host
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;

    // bmRequestType as sent on the wire.
    std::uint8_t bmRequestType() const {
        return static_cast<std::uint8_t>((direction ? 0x80 : 0x00) | ((requestType & 3) << 5) |
                                         (target & 0x1F));
    }
};

class Endpoint {
  public:
    virtual ~Endpoint() = default;
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // The address: 0 for the control endpoint, bit 7 set for IN.
    std::uint8_t address() const { return address_; }
    bool isIn() const { return (address_ & kDirectionIn) != 0; }
    // The endpoint's maximum packet size (above 200 on a high-speed port).
    std::uint16_t maxPacketSize() const { return maxPacketSize_; }

    // Time-out of synchronous transfers, in ms. kDefaultTimeoutMs until set;
    // a value set stays with this endpoint object, which lives until the
    // device object opens a device again (also across changes of the
    // alternate setting).
    std::uint32_t timeout() const { return timeoutMs_.load(std::memory_order_relaxed); }
    void setTimeout(std::uint32_t ms) { timeoutMs_.store(ms, std::memory_order_relaxed); }

    // The driver's transfer size for this endpoint: bytes rounded up to a
    // multiple of the maximum packet size. Bookkeeping only; transfers may
    // have any length.
    void setTransferSize(std::uint32_t bytes);
    std::uint32_t transferSize() const { return transferSize_; }

    // Synchronous transfer of len bytes (direction: the endpoint's; for the
    // control endpoint: setup.direction). Waits up to timeout(); when that
    // expires, aborts the endpoint (every pending transfer on it) and waits
    // for this one to end. True only when the transfer completed without
    // error; len receives the bytes moved (fewer than asked on a short IN
    // transfer, which is still a success).
    bool transfer(std::uint8_t* buf, std::uint32_t& len);

    // Queues a transfer of len bytes to or from buf. Never fails to return a
    // context: a transfer that cannot be queued (no device, bad endpoint)
    // completes at once with an error. Resets ov and marks it incomplete.
    virtual TransferContext* beginTransfer(std::uint8_t* buf, std::uint32_t len,
                                           Overlapped& ov) = 0;

    // True when the transfer of ov has completed, at once or within timeoutMs
    // (kInfinite: without limit); false when the time-out expired first.
    // Takes the event's signal.
    bool waitForTransfer(Overlapped& ov, std::uint32_t timeoutMs);

    // Collects the transfer and releases its context (which must not be used
    // again). len receives the bytes moved. True only when the transfer
    // completed without error (a cancelled transfer is an error). A transfer
    // that is still pending is cancelled and awaited first, so the backend
    // never writes to buf after this returns. Leaves ov's event clear.
    virtual bool finishTransfer(std::uint8_t* buf, std::uint32_t& len, Overlapped& ov,
                                TransferContext* ctx) = 0;

    // Cancels every transfer pending on this endpoint object and returns once
    // each of them has completed (its event signalled, its wait succeeds, its
    // finish reports failure and the bytes that had arrived). The newest is
    // cancelled first, so what the device took is a run of whole transfers
    // from the oldest on, then at most one in part: it never starts on a
    // transfer behind one that lost part of its data.
    virtual void abort() = 0;

    // True while transfers have completed on the device's side (their data
    // has arrived, or the device took it) but the backend's delivery thread
    // has not yet signalled them: it is behind, busy or starved of the
    // processor. A waiter whose transfer is silent past its time-out should
    // not take the endpoint for stalled while this holds. It may answer true
    // for another endpoint's completions of the same bus (libusb: any of its
    // events waiting), never false while one of this endpoint's does. Any
    // thread may ask; it is a snapshot.
    virtual bool completionsWaiting() const { return false; }

    // Resets the endpoint's pipe (clears a halt). True on success.
    virtual bool resetPipe() = 0;

    // True once the backend knows that the endpoint's device is gone
    // (unplugged; libusb: a transfer failed for want of the device). It
    // stays true for the life of the endpoint object, and every later
    // transfer fails at once: a caller that keeps transfers queued should
    // stop queueing them. Any thread may ask.
    virtual bool deviceGone() const { return false; }

  protected:
    Endpoint(std::uint8_t address, std::uint16_t maxPacketSize)
        : address_(address), maxPacketSize_(maxPacketSize) {}

  private:
    std::uint8_t address_;
    std::uint16_t maxPacketSize_;
    std::atomic<std::uint32_t> timeoutMs_{kDefaultTimeoutMs};
    std::uint32_t transferSize_ = 0;
};

// The endpoint at address 0. A control read or write is a synchronous (or
// asynchronous) transfer in the direction of setup.direction, with the setup
// fields as they stand when the transfer starts.
class ControlEndpoint : public Endpoint {
  public:
    ControlSetup setup;

  protected:
    using Endpoint::Endpoint;
};

class Device {
  public:
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Devices of the bus present now, 0 to 255.
    virtual std::uint32_t deviceCount() = 0;

    // Closes a device held before, then opens device index. The ids are
    // filled whenever the device exists, even when it could not be opened for
    // transfers; the endpoint list is filled only when it could. False when
    // there is no device index or it could not be opened.
    virtual bool open(std::uint8_t index) = 0;

    // Closes the device (aborting what is still pending) and empties the
    // endpoint list, control endpoint included. Endpoint pointers handed out
    // before become invalid. Harmless when nothing is open.
    virtual void close() = 0;

    virtual bool isOpen() const = 0;

    // Ids of the device opened last (0 before any open).
    std::uint16_t vendorId() const { return vendorId_; }
    std::uint16_t productId() const { return productId_; }
    std::uint16_t releaseNumber() const { return releaseNumber_; }

    // Endpoints of the current alternate setting, the control endpoint
    // included; 0 when no device is open.
    virtual std::uint32_t endpointCount() = 0;

    // The current alternate setting of the open device (0 when none is open).
    virtual std::uint8_t altSetting() = 0;

    // Selects alternate setting a. Nothing happens (true) when a is current.
    // Otherwise the setting is selected and the endpoint list follows it;
    // endpoint objects of addresses that exist in both settings are kept
    // (with their time-outs). False when no device is open or a does not
    // exist.
    virtual bool selectAltSetting(std::uint8_t a) = 0;

    // Address 0: the control endpoint (none when no device is open). Any
    // other address: that endpoint of the current setting, or none. The
    // pointer stays valid until the next open or close.
    virtual Endpoint* endpoint(std::uint8_t address) = 0;

    ControlEndpoint* controlEndpoint() { return static_cast<ControlEndpoint*>(endpoint(0)); }

  protected:
    Device() = default;
    void setIds(std::uint16_t vendor, std::uint16_t product, std::uint16_t release) {
        vendorId_ = vendor;
        productId_ = product;
        releaseNumber_ = release;
    }

  private:
    std::uint16_t vendorId_ = 0;
    std::uint16_t productId_ = 0;
    std::uint16_t releaseNumber_ = 0;
};

class Bus {
  public:
    virtual ~Bus() = default;
    // A new device object. openNow: device 0 is opened at once when present.
    virtual std::unique_ptr<Device> makeDevice(bool openNow) = 0;
};

}  // namespace veltra::usb
