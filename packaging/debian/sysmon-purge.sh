	# The machine: settings store, event log, journals. The user and group stay, as Debian keeps them.
	rm -rf /var/lib/sysmon
