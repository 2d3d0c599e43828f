if [ "$1" = "configure" ]; then
	# The services' user and group; people who may reach the machine join the group.
	if ! getent group sysmon >/dev/null; then
		addgroup --system --quiet sysmon
	fi
	if ! getent passwd sysmon >/dev/null; then
		adduser --system --quiet --ingroup sysmon --home /var/lib/sysmon --no-create-home \
			--gecos "System Monitor" sysmon
	fi
	# The machine the services share with the group (machine.conf "machine.group = sysmon"); one
	# made by root before is handed over.
	install -d -o root -g root -m 0755 /var/lib/sysmon
	if [ ! -d /var/lib/sysmon/machine ] || [ "$(stat -c %U /var/lib/sysmon/machine)" = root ]; then
		install -d /var/lib/sysmon/machine
		chown sysmon:sysmon /var/lib/sysmon/machine
		# Its files (it has no folders); not through links: machine.conf is one to /etc.
		for f in /var/lib/sysmon/machine/* /var/lib/sysmon/machine/.[!.]*; do
			if [ -e "$f" ] && [ ! -L "$f" ]; then chown sysmon:sysmon "$f"; fi
		done
	fi
	chmod 2770 /var/lib/sysmon/machine
	if [ ! -e /var/lib/sysmon/machine/machine.conf ] && [ ! -L /var/lib/sysmon/machine/machine.conf ]; then
		ln -s /etc/sysmon/machine.conf /var/lib/sysmon/machine/machine.conf
	fi
fi
