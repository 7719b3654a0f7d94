// Sample configuration documents of the XML-to-area tests. Line numbers
// matter to the error texts: the comments give the line of each element.
#pragma once

namespace zmr::readtest {

// Lines: 3 VERSION, 4 PRODUCTFAMILY, 5 DEVICE_ACCESS, 6 CONFIG_PROTECTION,
// 7 NETWORK, 8 PROFILE_INFO, 9 WEBSERVER.
inline constexpr const char *kWirelinkMinimal = R"(<?xml version="1.0" encoding="UTF-8"?>
<ZELMAR>
<VERSION>4.4</VERSION>
<PRODUCTFAMILY>wirelink</PRODUCTFAMILY>
<DEVICE_ACCESS level="PUBLIC"/>
<CONFIG_PROTECTION protected="NO"/>
<NETWORK device_name="Hall 2" address_type="DHCP" port="19227"/>
<PROFILE_INFO name="Default"/>
<WEBSERVER enabled="YES" change_log_settings="YES" user_data_download="NO" debug_commands="NO"/>
</ZELMAR>
)";

// Lines: 5 REGION_SETTINGS, 6 DEVICE_ACCESS, 7 CONFIG_PROTECTION, 8 NETWORK,
// 9 PROFILE_INFO, 10 NETWORK_SECURITY, 11 WEBSERVER.
inline constexpr const char *kStormwingMinimal = R"(<?xml version="1.0" encoding="UTF-8"?>
<ZELMAR>
<VERSION>4.4</VERSION>
<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>
<REGION_SETTINGS regulatory_domain="WORLD"/>
<DEVICE_ACCESS level="PUBLIC"/>
<CONFIG_PROTECTION protected="NO"/>
<NETWORK ssid="net" operation_mode="INFRASTRUCTURE" search_all_channels="NO" device_name="unit" address_type="DHCP" port="19227"/>
<PROFILE_INFO name="Default"/>
<NETWORK_SECURITY encryption_mode="OPEN"/>
<WEBSERVER enabled="YES" change_log_settings="NO" user_data_download="NO" debug_commands="NO"/>
</ZELMAR>
)";

// Every element and optional attribute, laid out one attribute a line as the
// converter writes documents, with a WEP128 key and the elements in another
// order than the converter's.
inline constexpr const char *kStormwingFull = R"(<?xml version="1.0" encoding="UTF-8"?>
<ZELMAR>
<VERSION>4.4</VERSION>
<PRODUCTFAMILY>stormwing</PRODUCTFAMILY>
<DEVICE_ACCESS
level="PRIVATE"
password="s3cret&amp;co"
/>
<CONFIG_PROTECTION
protected="YES"
password="cfg&lt;pass&gt;"
/>
<NETWORK
ssid="Workshop &quot;A&quot;"
operation_mode="ADHOC"
channel="13"
search_all_channels="YES"
host_name="Bench-Unit-1"
device_name="B&#228;nk 1"
address_type="STATIC"
device_ip_addr="192.168.1.10"
device_netmask="255.255.255.0"
device_gateway="192.168.1.1"
port="0x4B1B"
mtu="1400"
tx_latency="020"
/>
<PROFILE_INFO
name="Line 3 north"
/>
<ROAMING_SETTINGS threshold="70000" channels="2047"/>
<NETWORK_SECURITY
encryption_mode="WEP128">
<WEP64_WEP128
authentication_type="SHARED_KEY"
active_key="2"
key1="0102030405060708090A0B0C0D"
key2="a1a2a3a4a5a6a7a8a9aaabacad"
key3="B1B2B3B4B5B6B7B8B9BABBBCBD"
key4="C1C2C3C4C5C6C7C8C9CACBCCCD"
/>
</NETWORK_SECURITY>
<TRAFFIC_ENCRYPTION
type="RC4"
key="traffic-key"
/>
<WEBSERVER
enabled="YES"
change_log_settings="NO"
user_data_download="YES"
debug_commands="YES"
/>
<REGION_SETTINGS
regulatory_domain="JAPAN_TELEC"
/>
<UNKNOWN_ELEMENT attribute="ignored"/>
</ZELMAR>
)";

// Every element a wirelink document reads, in ISO-8859-1, with the stormwing
// elements and attributes present but malformed (they are not read).
inline constexpr const char *kWirelinkFull =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<CONFIG>\n"
    "<VERSION> 3.\t17 and more</VERSION>\n"
    "<PRODUCTFAMILY> Wire\nLINK </PRODUCTFAMILY>\n"
    "<DEVICE_ACCESS level=\"PROTECTED\" password=\"W\xE4rter\"/>\n"
    "<CONFIG_PROTECTION protected=\"YES\" password=\"0123456789012345678901234567890\"/>\n"
    "<NETWORK ssid=\"this ssid is far too long to be stored in the field\" operation_mode=\"bogus\""
    " channel=\"99\" search_all_channels=\"maybe\" host_name=\"\" device_name=\"Hall 2\" address_type=\"STATIC\""
    " device_ip_addr=\"10.0.0.250\" device_netmask=\"255.0.0.0\" device_gateway=\"010.000.000.001\""
    " port=\"-1\" mtu=\"0x5DC\" tx_latency=\"4294967295\" unknown=\"x\"/>\n"
    "<PROFILE_INFO name=\"0123456789abcdefghijklmnopqrstuv\"/>\n"
    "<PROFILE_INFO name=\"second profile element, ignored\"/>\n"
    "<ROAMING_SETTINGS threshold=\"-1\" channels=\"0xFFFFFFFF\"/>\n"
    "<NETWORK_SECURITY encryption_mode=\"nonsense\"/>\n"
    "<REGION_SETTINGS regulatory_domain=\"MARS\"/>\n"
    "<TRAFFIC_ENCRYPTION type=\"NONE\" key=\"\"/>\n"
    "<WEBSERVER enabled=\"NO\" change_log_settings=\"YES\" user_data_download=\"NO\" debug_commands=\"YES\"/>\n"
    "</CONFIG>\n";

}  // namespace zmr::readtest
