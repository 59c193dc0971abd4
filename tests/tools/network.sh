#!/bin/sh
# One "nic_" and one "ip_" file per interface of a fixture /sys/class/net, the
# adapter names added from the hardware database when udev has none, and the
# display-controller line of "video".
# shellcheck source=tests/tools/lib.sh
. "$(dirname "$0")/lib.sh"

r=$SCRATCH/root
echo web01 | put "$r" proc/sys/kernel/hostname

# iface NAME DEVICE_DIR: interface NAME whose device is DEVICE_DIR (a path
# under sys/devices, or "" for a virtual interface), linked as sysfs links it.
iface() {
    if [ -n "$2" ]; then
        dir=$r/sys/$2/net/$1
        mkdir -p "$dir"
        ln -s "$r/sys/$2" "$dir/device"
    else
        dir=$r/sys/devices/virtual/net/$1
        mkdir -p "$dir"
    fi
    mkdir -p "$r/sys/class/net"
    ln -s "$dir" "$r/sys/class/net/$1"
}

intel=pci:v00008086d0000100Esv00008086sd0000001Ebc02sc00i00
virtio=pci:v00001AF4d00001041sv00001AF4sd00001041bc02sc00i00
realtek=usb:v0BDAp8153d3000dc00dsc00dp00icFFiscFFip00in00

# eth7: a virtio device below a PCI function; the PCI ids name the adapter.
echo "$intel" | put "$r" sys/devices/pci0000:00/0000:00:03.0/modalias
echo virtio:d00000001v00001AF4 | put "$r" sys/devices/pci0000:00/0000:00:03.0/virtio0/modalias
iface eth7 devices/pci0000:00/0000:00:03.0/virtio0
# eth8: udev knows nothing of it at all.
echo "$virtio" | put "$r" sys/devices/pci0000:00/0000:00:05.0/modalias
iface eth8 devices/pci0000:00/0000:00:05.0
# usb0: a USB adapter behind a PCI controller; udev has named it already.
echo pci:v00008086d0000A36Dsv00008086sd00007270bc0Csc03i30 | put "$r" sys/devices/pci0000:00/0000:00:14.0/modalias
echo "$realtek" | put "$r" sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/modalias
iface usb0 devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
iface lo ''

stub udevadm <<'EOF'
#!/bin/sh
case $* in
    'info -q property -p /sys/class/net/eth8')
        echo 'Unknown device "/sys/class/net/eth8": No such device' >&2
        exit 1 ;;
    'info -q property -p /sys/class/net/usb0')
        printf 'INTERFACE=usb0\nID_VENDOR_FROM_DATABASE=Realtek Semiconductor Corp.\nID_MODEL_FROM_DATABASE=RTL8153 Gigabit Ethernet Adapter\n' ;;
    'info -q property -p /sys/class/net/'*)
        printf 'INTERFACE=%s\nSUBSYSTEM=net\n' "${5##*/}" ;;
    hwdb*) ;;
    *) exit 2 ;;
esac
EOF
# Answers with the alias it was asked, so the test sees which device was looked up.
stub systemd-hwdb <<'EOF'
#!/bin/sh
[ "$1" = query ] || exit 2
printf 'ID_PCI_CLASS_FROM_DATABASE=Network controller\nID_VENDOR_FROM_DATABASE=vendor of %s\nID_MODEL_FROM_DATABASE=model of %s\n' "$2" "$2"
EOF
stub ip <<'EOF'
#!/bin/sh
[ "$1 $2 $3" = "addr show dev" ] || exit 2
printf '7: %s: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500\n    inet 192.0.2.7/24 brd 192.0.2.255 scope global %s\n' "$4" "$4"
EOF

# check_adapters OUT WHAT: the files every run must give, whichever database
# named the adapters.
check_adapters() {
    for name in eth7 eth8 usb0 lo; do
        printf '7: %s: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500\n    inet 192.0.2.7/24 brd 192.0.2.255 scope global %s\n' "$name" "$name" |
            expect_file "$2" "$1/ip_$name"
    done
    listed=
    for nic in "$1"/nic_*; do listed="$listed${nic##*/} "; done
    [ "$listed" = "nic_eth7 nic_eth8 nic_lo nic_usb0 " ] || fail "$2: adapter files are $listed"
    # udev's own names stay as they are; a virtual interface has none.
    expect_file "$2" "$1/nic_usb0" <<'EOF'
INTERFACE=usb0
ID_VENDOR_FROM_DATABASE=Realtek Semiconductor Corp.
ID_MODEL_FROM_DATABASE=RTL8153 Gigabit Ethernet Adapter
EOF
    expect_file "$2" "$1/nic_lo" <<'EOF'
INTERFACE=lo
SUBSYSTEM=net
EOF
    grep -q 'not collected: udev properties of eth8' "$1.stderr" || fail "$2: udev's failure for eth8 is not reported"
}

for env in $ENVIRONMENTS; do
    out=$SCRATCH/hwdb.$env
    collect "$env" "$r" "$out" || fail "hwdb ($env): exit status $?"
    check_adapters "$out" "hwdb ($env)"
    expect_file "hwdb ($env)" "$out/nic_eth7" <<EOF
INTERFACE=eth7
SUBSYSTEM=net
ID_VENDOR_FROM_DATABASE=vendor of $intel
ID_MODEL_FROM_DATABASE=model of $intel
EOF
    expect_file "hwdb ($env)" "$out/nic_eth8" <<EOF
ID_VENDOR_FROM_DATABASE=vendor of $virtio
ID_MODEL_FROM_DATABASE=model of $virtio
EOF
done

# Without a hardware database, lspci's names of the PCI function; a device
# lspci only knows by its number gives no model.
rm "$STUBS/systemd-hwdb"
stub lspci <<'EOF'
#!/bin/sh
case $* in
    '')
        printf '00:00.0 Host bridge: Intel Corporation 440FX - 82441FX PMC [Natoma] (rev 02)\n'
        printf '00:01.0 ISA bridge: Example VGA compatible controller: bridge\n'
        printf '00:02.0 VGA compatible controller: Cirrus Logic GD 5446\n'
        printf '00:03.0 Ethernet controller: Intel Corporation 82540EM Gigabit Ethernet Controller (rev 02)\n'
        printf '01:00.0 3D controller: NVIDIA Corporation GK110GL [Tesla K20m] (rev a1)\n' ;;
    '-vmm -s 0000:00:03.0')
        printf 'Slot:\t00:03.0\nClass:\tEthernet controller\nVendor:\tIntel Corporation\nDevice:\t82540EM Gigabit Ethernet Controller\nSVendor:\tIntel Corporation\nSDevice:\tPRO/1000 MT Desktop Adapter\n' ;;
    '-vmm -s 0000:00:05.0')
        printf 'Slot:\t00:05.0\nClass:\tEthernet controller\nVendor:\tRed Hat, Inc.\nDevice:\tDevice 1041\n' ;;
    *) exit 1 ;;
esac
EOF

# Only the busybox environment is free of the machine's own hardware database.
out=$SCRATCH/lspci
collect busybox "$r" "$out" || fail "lspci: exit status $?"
check_adapters "$out" lspci
expect_file lspci "$out/nic_eth7" <<'EOF'
INTERFACE=eth7
SUBSYSTEM=net
ID_VENDOR_FROM_DATABASE=Intel Corporation
ID_MODEL_FROM_DATABASE=82540EM Gigabit Ethernet Controller
EOF
expect_file lspci "$out/nic_eth8" <<'EOF'
ID_VENDOR_FROM_DATABASE=Red Hat, Inc.
EOF
# The first display controller by its class, not a name that mentions one.
expect_file video "$out/video" <<'EOF'
00:02.0 VGA compatible controller: Cirrus Logic GD 5446
EOF

finish
