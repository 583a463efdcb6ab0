<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>VDNCheckListTableView</name>
    <message numerus="yes">
        <source> (%n messages)</source>
        <translation>
            <numerusform> (%n message)</numerusform>
            <numerusform> (%n messages)</numerusform>
        </translation>
    </message>
</context>
</TS>
